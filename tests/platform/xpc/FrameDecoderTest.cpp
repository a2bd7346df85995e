/*
 * Unit tests for the framing and message layer, run without processes or sockets. Frames are built
 * with `encodeFrame` or by hand with `header` and `frameOf`, fed to a `FrameDecoder`, and pulled
 * out with `next` until it stops returning `Frame`. Bad payloads must give `Malformed` and leave
 * the decoder broken. `decodePayload` is tested directly for depth and value-count bounds, and
 * `Message::fromValue` and `Interface::matches` are checked against tables of accepted and refused
 * shapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Interface.h"
#include "platform/xpc/Message.h"

namespace platform::xpc {
namespace {

// A call carrying binary data and the largest uint64, with reply id 5, so the stream test covers
// binary and full-width integers.
plist::Value sampleCall() {
  return Message::call("send:sequence:", plist::Value::array({plist::data(std::string_view("\x01\x02\x00", 3)),
                                                              std::uint64_t{18446744073709551615ull}}),
                       5)
      .toValue();
}

// A big-endian 4-byte length header; for example, 1025 gives 0x00 0x00 0x04 0x01.
plist::Bytes header(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

// Frames a payload by hand, without `encodeFrame`, so payloads the encoder would never write can
// still reach the decoder.
plist::Bytes frameOf(const plist::Bytes& payload) {
  plist::Bytes f = header(static_cast<std::uint32_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST(FrameDecoderTest, FramesSurviveEverySplitOfTheStream) {
  auto first = encodeFrame(sampleCall());
  auto second = encodeFrame(Message::reply(5, plist::Value::array({true, nullptr, "ok"})).toValue());
  ASSERT_TRUE(first && second);
  plist::Bytes stream = *first;
  stream.insert(stream.end(), second->begin(), second->end());
  // Every cut from 0 through the full size is tried, so the empty first piece and the empty second
  // piece are covered too.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameDecoder decoder;
    std::vector<plist::Value> out;
    plist::Value v;
    decoder.append(std::span(stream).first(cut));
    while (decoder.next(v) == FrameDecoder::Status::Frame) out.push_back(v);
    decoder.append(std::span(stream).subspan(cut));
    while (decoder.next(v) == FrameDecoder::Status::Frame) out.push_back(v);
    ASSERT_EQ(out.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(out[0], sampleCall());
    // After both frames, no stray bytes may remain for the decoder to misread.
    EXPECT_EQ(decoder.next(v), FrameDecoder::Status::NeedMore);
  }
}

TEST(FrameDecoderTest, OversizedFrameIsRefusedFromItsHeaderAlone) {
  // The limit of 1024 applies to the payload, so a header declaring 1025 must be refused before
  // any payload bytes arrive.
  FrameDecoder decoder(1024);
  plist::Value v;
  decoder.append(header(1025));
  EXPECT_EQ(decoder.next(v), FrameDecoder::Status::Malformed);
  // Nothing after it is ever decoded, not even a good frame.
  decoder.append(*encodeFrame(sampleCall()));
  EXPECT_EQ(decoder.next(v), FrameDecoder::Status::Malformed);
  EXPECT_TRUE(decoder.isBroken());
  // The encoder keeps the same bound: a 2000-character string cannot be framed with a 1024 limit.
  EXPECT_FALSE(encodeFrame(plist::Value(std::string(2000, 'x')), 1024));
}

// Wraps a nil in `depth` one-element arrays; nested(3) is three 0x91 bytes followed by 0xc0.
std::vector<std::uint8_t> nested(std::size_t depth) {
  std::vector<std::uint8_t> p(depth, 0x91);  // fixarray of one element
  p.push_back(0xc0);
  return p;
}

struct BadPayload {
  const char* name;
  plist::Bytes payload;
};
// Lets gtest print the case name instead of dumping the payload bytes.
void PrintTo(const BadPayload& c, std::ostream* os) { *os << c.name; }

class FrameDecoderBadPayloadTest : public ::testing::TestWithParam<BadPayload> {};

// Each payload gets a correct length header, so any refusal comes from decoding the payload, not
// from the framing.
TEST_P(FrameDecoderBadPayloadTest, MalformedPayloadBreaksTheStream) {
  FrameDecoder decoder;
  plist::Value v;
  decoder.append(frameOf(GetParam().payload));
  EXPECT_EQ(decoder.next(v), FrameDecoder::Status::Malformed);
}

// NestedVeryDeep, at 500000 levels, must also come back as `Malformed` and not crash the decoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecoderBadPayloadTest,
    ::testing::Values(BadPayload{"Empty", {}}, BadPayload{"ReservedByte", {0xc1}},
                      BadPayload{"TruncatedString", {0xa5, 'a', 'b'}},
                      BadPayload{"TrailingBytes", {0x80, 0x00}},
                      BadPayload{"ExtensionType", {0xd4, 0x01, 0x00}},
                      BadPayload{"NonStringKey", {0x81, 0x01, 0x02}},
                      BadPayload{"HugeDeclaredArray", {0xdd, 0xff, 0xff, 0xff, 0xff, 0xc0}},
                      BadPayload{"NestedTooDeep", nested(kMaxValueDepth + 1)},
                      BadPayload{"NestedVeryDeep", nested(500000)}),
    [](const ::testing::TestParamInfo<BadPayload>& info) { return std::string(info.param.name); });

// Together with NestedTooDeep, this pins the depth bound exactly: kMaxValueDepth levels pass, and
// one more fails.
TEST(FrameDecoderTest, NestingUpToTheBoundIsAccepted) {
  EXPECT_TRUE(decodePayload(nested(kMaxValueDepth)));
}

TEST(FrameDecoderTest, TooManyValuesAreRefused) {
  plist::Bytes p = {0xdd, 0x00, 0x01, 0x00, 0x00};  // array of 65536 nils, plus the array itself
  p.insert(p.end(), 65536, 0xc0);
  EXPECT_FALSE(decodePayload(p));
  // Rewrites the count to 65534 and trims the nils to match, giving 65535 values with the array
  // itself, which is accepted. The bound therefore lies between 65535 and 65537 values.
  p[3] = 0x00;
  p[4] = 0x00;
  p[2] = 0x00;
  p[3] = 0xff;
  p[4] = 0xfe;  // 65534 nils
  p.resize(5 + 65534);
  EXPECT_TRUE(decodePayload(p));
}

struct MessageCase {
  const char* name;
  plist::Value value;
  bool valid;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageShapeTest : public ::testing::TestWithParam<MessageCase> {};

// An accepted value must also convert back to exactly the value it came from.
TEST_P(MessageShapeTest, OnlyTheThreeShapesAreMessages) {
  auto m = Message::fromValue(GetParam().value);
  EXPECT_EQ(m.has_value(), GetParam().valid);
  if (m) {
    EXPECT_EQ(m->toValue(), GetParam().value);
  }
}

// A replyId of 0, a negative reply id and 3.0 as a float are all refused, so ids must be positive
// integers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageShapeTest,
    ::testing::Values(
        MessageCase{"OneWayCall", {{"selector", "note:"}, {"arguments", {1}}}, true},
        MessageCase{"CallWithReply", {{"selector", "ping"}, {"arguments", plist::Value::array()}, {"replyId", 3}}, true},
        MessageCase{"Reply", {{"replyTo", 3}, {"arguments", {true}}}, true},
        MessageCase{"Control", {{"control", "accepted"}}, true},
        MessageCase{"ReplyIdZero", {{"selector", "ping"}, {"arguments", plist::Value::array()}, {"replyId", 0}}, false},
        MessageCase{"ReplyIdNegative", {{"replyTo", -3}, {"arguments", plist::Value::array()}}, false},
        MessageCase{"ReplyIdFloat", {{"replyTo", 3.0}, {"arguments", plist::Value::array()}}, false},
        MessageCase{"ArgumentsNotArray", {{"selector", "note:"}, {"arguments", {{"a", 1}}}}, false},
        MessageCase{"ExtraKey", {{"selector", "note:"}, {"arguments", {1}}, {"x", 1}}, false},
        MessageCase{"CallAndReply", {{"selector", "a"}, {"replyTo", 1}, {"arguments", {1}}}, false},
        MessageCase{"NotObject", plist::Value::array({"selector"}), false},
        MessageCase{"SelectorNotString", {{"selector", 5}, {"arguments", {1}}}, false}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

struct KindCase {
  const char* name;
  ArgumentType type;
  plist::Value value;
  bool matches;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class InterfaceKindTest : public ::testing::TestWithParam<KindCase> {};

// Encoding and decoding first means `matches` sees the integer and float kinds the decoder
// produces, not the ones the test literals had.
TEST_P(InterfaceKindTest, ValuesMatchOnlyTheirKind) {
  // Through the wire, as the receiver sees them.
  auto frame = encodeFrame(plist::Value::array({GetParam().value}));
  ASSERT_TRUE(frame);
  FrameDecoder decoder;
  decoder.append(*frame);
  plist::Value received;
  ASSERT_EQ(decoder.next(received), FrameDecoder::Status::Frame);
  // A one-type list is matched against the one-element array that was sent.
  EXPECT_EQ(Interface::matches({GetParam().type}, received), GetParam().matches);
}

// Doubles accept integers, but int64 refuses floats and anything from 2^63 up, and array elements
// may not be nil.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceKindTest,
    ::testing::Values(
        KindCase{"String", arg::string, "x", true}, KindCase{"StringNil", arg::string, nullptr, false},
        KindCase{"OptionalStringNil", arg::string.orNil(), nullptr, true},
        KindCase{"Data", arg::data, plist::data(std::string_view("ab")), true},
        KindCase{"DataFromString", arg::data, "ab", false}, KindCase{"Bool", arg::boolean, false, true},
        KindCase{"BoolFromNumber", arg::boolean, 1, false}, KindCase{"Int64Negative", arg::int64, -5, true},
        KindCase{"Int64TooLarge", arg::int64, std::uint64_t{1} << 63, false},
        KindCase{"Int64FromFloat", arg::int64, 1.0, false},
        KindCase{"UInt64Max", arg::uint64, std::uint64_t{18446744073709551615ull}, true},
        KindCase{"UInt64Negative", arg::uint64, -1, false}, KindCase{"UInt64FromBool", arg::uint64, true, false},
        KindCase{"DoubleFromFloat", arg::real, 2.5, true}, KindCase{"DoubleFromInteger", arg::real, 2, true},
        KindCase{"DoubleFromBool", arg::real, true, false},
        KindCase{"ArrayOfDictionaries", arg::array,
                 plist::Value::array({{{"name", "Quillpods"}, {"address", ""}, {"isConnected", true}}}), true},
        KindCase{"ArrayWithNil", arg::array, plist::Value::array({1, nullptr}), false},
        KindCase{"Dictionary", arg::dictionary, {{"a", {1, 2}}}, true},
        KindCase{"DictionaryFromArray", arg::dictionary, plist::Value::array(), false}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::xpc
