#include "platform/xpc/MessagePack.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Message.h"

namespace platform::xpc {
namespace {

struct CodecCase {
  const char* name;
  plist::Value value;
  friend void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }
};

plist::Value bytesOf(std::size_t n) {
  plist::Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return plist::Value::binary(std::move(bytes));
}

class MessagePackCodecTest : public ::testing::TestWithParam<CodecCase> {};

// The encoding is the one every MessagePack reader agrees on: byte for byte
// what the JSON library writes, and it reads back to the same value, at each
// size class boundary of integers, strings, binary data and containers.
TEST_P(MessagePackCodecTest, WritesWhatTheJsonLibraryWritesAndReadsItBack) {
  const plist::Value& value = GetParam().value;
  plist::Bytes ours;
  msgpack::append(ours, value);
  EXPECT_EQ(ours, plist::Value::to_msgpack(value));
  auto back = msgpack::decode(ours);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  // A signed number that is not negative travels as unsigned, as the JSON
  // library's own writer has it; every other kind comes back as it went.
  const bool signedButNotNegative = value.is_number_integer() && !value.is_number_unsigned() && value >= 0;
  if (!signedButNotNegative) {
    EXPECT_EQ(back->type(), value.type());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, MessagePackCodecTest,
    ::testing::Values(
        CodecCase{"Nil", nullptr}, CodecCase{"True", true}, CodecCase{"False", false},
        CodecCase{"FixInt", std::uint64_t{127}}, CodecCase{"UInt8", std::uint64_t{255}},
        CodecCase{"UInt16", std::uint64_t{65535}}, CodecCase{"UInt32", std::uint64_t{4294967295u}},
        CodecCase{"UInt64", std::numeric_limits<std::uint64_t>::max()}, CodecCase{"NegativeFixInt", -32},
        CodecCase{"Int8", -128}, CodecCase{"Int16", -32768}, CodecCase{"Int32", std::int64_t{-2147483648LL}},
        CodecCase{"Int64", std::numeric_limits<std::int64_t>::min()}, CodecCase{"PositiveSigned", std::int64_t{300}},
        CodecCase{"Float32", 0.5}, CodecCase{"Float64", 0.1}, CodecCase{"FixStr", std::string(31, 'a')},
        CodecCase{"Str8", std::string(255, 'b')}, CodecCase{"Str16", std::string(65535, 'c')},
        CodecCase{"Str32", std::string(65536, 'd')}, CodecCase{"Bin8", bytesOf(255)}, CodecCase{"Bin16", bytesOf(65535)},
        CodecCase{"Bin32", bytesOf(65536)}, CodecCase{"EmptyBin", bytesOf(0)},
        CodecCase{"FixArray", plist::Value::array({1, "two", nullptr})},
        CodecCase{"Array16", plist::Value(std::vector<int>(16, 1))},
        CodecCase{"Map", plist::Value::object({{"b", 1}, {"a", plist::Value::array({true})}})},
        CodecCase{"Map16", [] {
                    plist::Value m = plist::Value::object();
                    for (int i = 0; i < 16; ++i) m["k" + std::to_string(i)] = i;
                    return m;
                  }()}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// A frame received in pieces straight into the decoder's own buffer, the way
// the socket reader does: the buffer grows to the frame, and only once.
TEST(FrameDecoderWritableSpaceTest, ReceivesALargeFrameInPiecesWithoutLosingItsNeighbours) {
  plist::Bytes stream;
  const auto big = Message::call("data:", plist::Value::array({bytesOf(200000)})).toValue();
  const auto small = Message::reply(3, plist::Value::array({"ok"})).toValue();
  for (const auto& v : {small, big, small}) {
    auto frame = encodeFrame(v);
    ASSERT_TRUE(frame);
    stream.insert(stream.end(), frame->begin(), frame->end());
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}, stream.size()}) {
    FrameDecoder decoder;
    std::vector<plist::Value> out;
    plist::Value v;
    std::size_t at = 0;
    while (at < stream.size()) {
      auto space = decoder.writableSpace(std::min<std::size_t>(piece, 4096));
      const std::size_t n = std::min({piece, space.size(), stream.size() - at});
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
      decoder.commit(n);
      at += n;
      while (decoder.next(v) == FrameDecoder::Status::Frame) out.push_back(v);
    }
    ASSERT_EQ(out.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(out[0], small);
    EXPECT_EQ(out[1], big);
    EXPECT_EQ(out[2], small);
  }
}

TEST(FrameDecoderWritableSpaceTest, AnOversizedHeaderNeverSizesTheBuffer) {
  FrameDecoder decoder(1024);
  const plist::Bytes header = {0x7f, 0xff, 0xff, 0xff};
  auto space = decoder.writableSpace(4);
  std::copy(header.begin(), header.end(), space.begin());
  decoder.commit(header.size());
  EXPECT_LT(decoder.writableSpace(16).size(), std::size_t{1} << 20);
  plist::Value v;
  EXPECT_EQ(decoder.next(v), FrameDecoder::Status::Malformed);
}

// A message written straight into a frame is the frame of its value.
TEST(MessageFrameTest, WritingAMessageInPlaceMatchesEncodingItsValue) {
  const Message messages[] = {
      Message::call("ping:reply:", plist::Value::array({bytesOf(70000)}), 9),
      Message::call("note:", plist::Value::array({1})),
      Message::reply(9, plist::Value::array({"x", nullptr})),
      Message::controlWord(kControlAccepted),
  };
  plist::Bytes buffer;
  for (const auto& m : messages) {
    ASSERT_TRUE(m.writeFrame(buffer));
    EXPECT_EQ(buffer, *encodeFrame(m.toValue()));
    auto back = decodePayload(std::span<const std::uint8_t>(buffer).subspan(kFrameHeaderSize));
    ASSERT_TRUE(back);
    EXPECT_EQ(Message::fromValue(std::move(*back)), m);
  }
  EXPECT_FALSE(Message::call("big:", plist::Value::array({bytesOf(kMaxFramePayload)})).writeFrame(buffer));
}

}  // namespace
}  // namespace platform::xpc
