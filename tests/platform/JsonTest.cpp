/*
 * Tests for json parse, write, decode and ObjectReader, and for the typed plist getters. parse
 * takes text or a byte span and returns an empty optional on malformed input rather than throwing.
 * decode<T> returns empty on a type mismatch or out-of-range value. ObjectReader keeps a failure
 * flag that sticks once set. The plist getters return empty when the stored type differs from the
 * one asked for.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/Plist.h"

namespace platform {
namespace {

TEST(JsonTest, ParseRefusesMalformedDocumentsWithoutThrowing) {
  EXPECT_FALSE(json::parse("{").has_value());
  EXPECT_FALSE(json::parse("").has_value());
  // Any non-whitespace after the document rejects the whole input.
  EXPECT_FALSE(json::parse("{} trailing").has_value());
  EXPECT_TRUE(json::parse("{\"a\":1}").has_value());
}

struct NulCase {
  const char* name;
  std::string text;
  bool reads;
};

TEST(JsonTest, ANulByteReadsOnlyAsAnEscapeInsideAString) {
  using namespace std::string_literals;
  const NulCase cases[] = {
      {"document then NUL", "{\"a\":1}\0"s, false},
      {"document, NUL, more JSON", "{\"a\":1}\0{\"b\":2}"s, false},
      {"document, NUL, garbage", "{\"a\":1}\0 trailing garbage"s, false},
      {"NUL first", "\0{\"a\":1}"s, false},
      {"NUL as whitespace inside", "{\"a\":\0 1}"s, false},
      {"NUL between elements", "[1,\0 2]"s, false},
      {"raw NUL inside a string", "{\"a\":\"x\0y\"}"s, false},
      {"NUL alone", "\0"s, false},
      {"escaped NUL inside a string", "{\"a\":\"x\\u0000y\"}"s, true},
      {"trailing whitespace", "{\"a\":1} \n\t"s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::parse(c.text).has_value(), c.reads);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
    // The byte span overload must agree with the text overload.
    EXPECT_EQ(json::parse(std::span<const std::uint8_t>(bytes, c.text.size())).has_value(), c.reads);
  }
  auto escaped = json::parse(R"({"a":"x\u0000y"})");
  ASSERT_TRUE(escaped);
  // The decoded string keeps the NUL, giving length 3.
  EXPECT_EQ((*escaped)["a"].get<std::string>(), std::string("x\0y", 3));
}

TEST(JsonTest, WriterIsCompactAndKeepsFieldOrder) {
  json::Value v = json::Value::object();
  v["zeta"] = 1;
  v["alpha"] = json::Value::object();
  v["alpha"]["dictation"] = json::Value::object();
  // Keys come out in insertion order, not sorted, with no spaces.
  EXPECT_EQ(json::write(v), R"({"zeta":1,"alpha":{"dictation":{}}})");
}

struct IntCase {
  const char* text;
  bool ok;
  long long value;
};

TEST(JsonTest, IntegersMustBeWholeAndInRangeAndNeverBooleans) {
  // 5.0 and 1e3 are accepted as whole numbers, and 5.5 is not. 2147483648 is one past the int32
  // maximum, so it fails. Booleans, strings and null never decode as integers.
  const IntCase cases[] = {
      {"5", true, 5},         {"5.0", true, 5},       {"5.5", false, 0},      {"true", false, 0},
      {"\"5\"", false, 0},    {"-1", true, -1},       {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"1e3", true, 1000},  {"null", false, 0},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto got = json::decode<std::int32_t>(*v);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (got && c.ok) {
      EXPECT_EQ(*got, c.value) << c.text;
    }
  }
  // -1 is out of range for uint64, and 9223372036854775808 is 2^63, one past the int64 maximum.
  EXPECT_FALSE(json::decode<std::uint64_t>(*json::parse("-1")));
  EXPECT_FALSE(json::decode<std::int64_t>(*json::parse("9223372036854775808")));
  EXPECT_EQ(json::decode<std::uint64_t>(*json::parse("18446744073709551615")), 18446744073709551615ull);
  // Booleans and numbers do not convert either way, but an integer decodes as a double.
  EXPECT_FALSE(json::decode<bool>(*json::parse("1")));
  EXPECT_FALSE(json::decode<double>(*json::parse("false")));
  EXPECT_EQ(json::decode<double>(*json::parse("3")), 3.0);
}

TEST(JsonTest, ObjectReaderTreatsNullAsAbsentIgnoresUnknownKeysAndFailsAsAWhole) {
  auto doc = *json::parse(R"({"name":"x","count":2,"note":null,"extra":[1,2]})");
  json::ObjectReader r(doc);
  EXPECT_EQ(r.required<std::string>("name"), "x");
  EXPECT_EQ(r.required<std::int64_t>("count"), 2);
  // A null value counts as absent and does not set the failure flag.
  EXPECT_FALSE(r.optional<std::string>("note").has_value());
  EXPECT_FALSE(r.optional<bool>("missing").has_value());
  EXPECT_TRUE(r.ok());

  json::ObjectReader bad(doc);
  // A present key of the wrong type fails the reader. Afterwards required returns an empty default
  // even for a key that exists.
  EXPECT_FALSE(bad.optional<bool>("count").has_value());
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.required<std::string>("name"), "");  // failure sticks

  json::ObjectReader missing(doc);
  // Null is absent, so required fails on it.
  missing.required<std::string>("note");
  EXPECT_FALSE(missing.ok());

  // A non-object document fails the reader at once.
  json::ObjectReader notObject(*json::parse("[1]"));
  EXPECT_FALSE(notObject.ok());
}

TEST(PlistTest, TypedLookupsKeepTypesApart) {
  plist::Value dict = {{"name", "Quillpods"}, {"isConnected", true}, {"count", 3}, {"nothing", nullptr}};
  dict["payload"] = plist::data(std::string_view("\x01\x02", 2));
  EXPECT_EQ(plist::getString(dict, "name"), "Quillpods");
  EXPECT_EQ(plist::getBool(dict, "isConnected"), true);
  // The number 3 is not a bool, and true is not an integer.
  EXPECT_FALSE(plist::getBool(dict, "count"));
  EXPECT_FALSE(plist::getInt64(dict, "isConnected"));
  EXPECT_FALSE(plist::getString(dict, "nothing"));
  EXPECT_EQ(plist::getData(dict, "payload"), (plist::Bytes{1, 2}));
  // A lookup on an array returns empty instead of failing.
  EXPECT_FALSE(plist::getString(plist::Value::array(), "name"));
}

}  // namespace
}  // namespace platform
