/*
 * Checks the conversions at the boundary with the host: raw integer values into the indicator
 * enumerations, loose property-list values into booleans, and dictionaries into menu bar source
 * items and groups. Parameterised tables pin each enumeration's valid range and the bridging rules
 * case by case. The menu bar tests fix how missing, mistyped or extra fields are handled. Items
 * and groups read with fromDictionary, lists are read with decodeList and written with encodeList
 * or dictionaryRepresentation, and what is written must read back equal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/indicator/DictationPhase.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"
#include "plugin/indicator/GlobalRecordingIndicatorState.h"
#include "plugin/indicator/MenuBarSourceGroup.h"
#include "plugin/indicator/MenuBarSourceItem.h"
#include "plugin/indicator/MenuBarSourceKind.h"

namespace earlink {
namespace {

using platform::plist::Value;

// One table row: which enumeration to try, picked by the prefix of name, the raw value, and
// whether it must read back.
struct RawCase {
  std::string name;
  std::int64_t raw;
  bool known;
};
// Makes gtest print the case name instead of the struct's bytes when a case fails.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

std::string rawCaseName(const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; }

class RawValueTest : public ::testing::TestWithParam<RawCase> {};

// The prefix of the case name picks the conversion; any name that starts with none of "state",
// "phase" or "edge" goes to the menu bar source kind.
TEST_P(RawValueTest, EveryEnumerationReadsOnlyItsRange) {
  const RawCase& c = GetParam();
  const std::int64_t r = c.raw;
  std::optional<std::int64_t> read;
  if (c.name.starts_with("state")) {
    if (auto v = globalRecordingIndicatorStateFromRawValue(r)) read = static_cast<std::int64_t>(*v);
  } else if (c.name.starts_with("phase")) {
    if (auto v = dictationPhaseFromRawValue(r)) read = static_cast<std::int64_t>(*v);
  } else if (c.name.starts_with("edge")) {
    if (auto v = floatingIndicatorEdgeFromRawValue(r)) read = static_cast<std::int64_t>(*v);
  } else {
    if (auto v = menuBarSourceKindFromRawValue(r)) read = static_cast<std::int64_t>(*v);
  }
  // An accepted value must come back unchanged, so each conversion maps a raw number to the case
  // with that same number.
  EXPECT_EQ(read.has_value(), c.known);
  if (read) {
    EXPECT_EQ(*read, r);
  }
}

// The rows pin the valid ranges: states 0 to 5, phases 0 to 4, edges 0 to 2 and kinds 0 to 1, with
// values just outside them and the int64 extremes rejected.
INSTANTIATE_TEST_SUITE_P(
    Tables, RawValueTest,
    ::testing::Values(RawCase{"state_resting", 0, true}, RawCase{"state_starting", 5, true},
                      RawCase{"state_minus1", -1, false}, RawCase{"state_6", 6, false},
                      RawCase{"state_huge", INT64_MAX, false}, RawCase{"phase_idle", 0, true},
                      RawCase{"phase_finishing", 4, true}, RawCase{"phase_5", 5, false},
                      RawCase{"phase_minus1", -1, false}, RawCase{"edge_bottom", 0, true},
                      RawCase{"edge_right", 2, true}, RawCase{"edge_3", 3, false}, RawCase{"edge_min", INT64_MIN, false},
                      RawCase{"kind_earbuds", 0, true}, RawCase{"kind_deviceMicrophone", 1, true},
                      RawCase{"kind_2", 2, false}, RawCase{"kind_minus1", -1, false}),
    rawCaseName);

TEST(HostBoundaryTypesTest, CapturingAudioAndEdgeTitles) {
  // Only phases 1 and 3 capture audio; the dereference relies on 0 to 4 all being valid phases.
  const std::vector<bool> capturing = {false, true, false, true, false};
  for (std::int64_t raw = 0; raw < 5; ++raw) {
    EXPECT_EQ(isCapturingAudio(*dictationPhaseFromRawValue(raw)), capturing[raw]) << raw;
  }
  std::vector<std::string> titles;
  // Titles come out in the order of kFloatingIndicatorEdgeAllCases, which must therefore be
  // bottom, left, right.
  for (auto edge : kFloatingIndicatorEdgeAllCases) titles.emplace_back(title(edge));
  EXPECT_EQ(titles, (std::vector<std::string>{"Bottom", "Left", "Right"}));
}

struct BoolCase {
  std::string name;
  Value value;
  std::optional<bool> expected;
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

std::string boolCaseName(const ::testing::TestParamInfo<BoolCase>& info) { return info.param.name; }

class BooleanBridgingTest : public ::testing::TestWithParam<BoolCase> {};

// Booleans pass through, the numbers 0 and 1 of any numeric type become false and true, and every
// other value, including 2, -1, 0.5, strings, null and arrays, yields no value.
TEST_P(BooleanBridgingTest, OnlyBooleansAndTheNumbersZeroAndOneBridge) {
  EXPECT_EQ(bridgedBoolean(&GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BooleanBridgingTest,
    ::testing::Values(BoolCase{"true", Value(true), true}, BoolCase{"false", Value(false), false},
                      BoolCase{"int1", Value(1), true}, BoolCase{"int0", Value(0), false},
                      BoolCase{"unsigned1", Value(1u), true}, BoolCase{"double1", Value(1.0), true},
                      BoolCase{"double0", Value(0.0), false}, BoolCase{"negativeZero", Value(-0.0), false},
                      BoolCase{"int2", Value(2), std::nullopt}, BoolCase{"minus1", Value(-1), std::nullopt},
                      BoolCase{"half", Value(0.5), std::nullopt}, BoolCase{"string", Value("true"), std::nullopt},
                      BoolCase{"null", Value(nullptr), std::nullopt},
                      BoolCase{"array", Value::array({1}), std::nullopt}),
    boolCaseName);

// Builds the smallest dictionary an item needs, with just its two required string fields.
Value item(const std::string& identifier, const std::string& name) {
  return Value{{"identifier", identifier}, {"name", name}};
}

TEST(MenuBarSourceTest, ItemDefaultsAndMissingFields) {
  auto plain = MenuBarSourceItem::fromDictionary(item("mic", "Built-in mic"));
  ASSERT_TRUE(plain);
  // With only identifier and name given, an item reads as not selected and enabled.
  EXPECT_EQ(*plain, (MenuBarSourceItem{"mic", "Built-in mic", false, true}));
  Value disabled = item("mic", "Mic");
  // isEnabled and isSelected go through the boolean bridging, so the number 0 disables and 1.0
  // selects, while unknown keys are ignored.
  disabled["isEnabled"] = 0;
  disabled["isSelected"] = 1.0;
  disabled["extra"] = "ignored";
  EXPECT_EQ(*MenuBarSourceItem::fromDictionary(disabled), (MenuBarSourceItem{"mic", "Mic", true, false}));
  Value stringEnabled = item("mic", "Mic");
  // A string that does not bridge leaves the field at its default of enabled rather than failing
  // the item.
  stringEnabled["isEnabled"] = "no";
  EXPECT_TRUE(MenuBarSourceItem::fromDictionary(stringEnabled)->isEnabled);
  Value numericId = item("x", "Mic");
  // The identifier must be a string; a number makes the whole item unreadable, as do a missing
  // name and a value that is not a dictionary.
  numericId["identifier"] = 7;
  EXPECT_EQ(MenuBarSourceItem::fromDictionary(numericId), std::nullopt);
  EXPECT_EQ(MenuBarSourceItem::fromDictionary(Value{{"identifier", "a"}}), std::nullopt);
  EXPECT_EQ(MenuBarSourceItem::fromDictionary(Value("a")), std::nullopt);
}

TEST(MenuBarSourceTest, GroupSkipsBadItemsButAnyNonDictionaryEmptiesTheGroup) {
  Value badId = item("x", "Lost");
  badId["identifier"] = 7;
  // Two of the three items read, so an item that fails is skipped and the others keep their order.
  Value group{{"title", "Microphones"}, {"items", Value::array({item("a", "A"), badId, item("b", "B")})}};
  auto read = MenuBarSourceGroup::fromDictionary(group);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_EQ(read->items[0].identifier, "a");
  EXPECT_EQ(read->items[1].identifier, "b");

  // One array entry that is not a dictionary at all empties the whole item list rather than being
  // skipped.
  group["items"].push_back("not a dictionary");
  EXPECT_TRUE(MenuBarSourceGroup::fromDictionary(group)->items.empty());
  // items given as anything but an array gives an empty list while the title keeps the group
  // readable.
  group["items"] = Value{{"identifier", "a"}, {"name", "A"}};  // a dictionary, not an array
  auto kept = MenuBarSourceGroup::fromDictionary(group);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title, "Microphones");
  EXPECT_TRUE(kept->items.empty());
  // A group without a title cannot be read, whatever its items.
  EXPECT_EQ(MenuBarSourceGroup::fromDictionary(Value{{"items", Value::array()}}), std::nullopt);
}

TEST(MenuBarSourceTest, ListDecodesAllOrNothing) {
  const Value good{{"title", "Earbuds"}, {"items", Value::array({item("buds", "Quillpods")})}};
  const Value untitled{{"items", Value::array()}};
  // A group that cannot be read is left out of the list, so three entries with one untitled yield
  // two groups.
  EXPECT_EQ(MenuBarSourceGroup::decodeList(Value::array({good, untitled, good})).size(), 2u);
  // Any entry that is not a dictionary empties the whole list, and so does a top-level value that
  // is not an array.
  EXPECT_TRUE(MenuBarSourceGroup::decodeList(Value::array({good, "group"})).empty());
  EXPECT_TRUE(MenuBarSourceGroup::decodeList(Value::array({good, 3})).empty());
  EXPECT_TRUE(MenuBarSourceGroup::decodeList(good).empty());
  EXPECT_TRUE(MenuBarSourceGroup::decodeList(Value::array()).empty());
}

TEST(MenuBarSourceTest, WrittenGroupsReadBackEqual) {
  const std::vector<MenuBarSourceGroup> groups = {
      {"Earbuds", {{"buds", "Quillpods", true, false}}},
      {"This Mac", {{"mic", "Built-in mic", false, true}, {"usb", "USB mic", false, true}}},
  };
  const Value written = MenuBarSourceGroup::encodeList(groups);
  // Each item is written as a dictionary with all four keys, booleans included even when they hold
  // the defaults.
  EXPECT_EQ(written[0]["items"][0],
            (Value{{"identifier", "buds"}, {"name", "Quillpods"}, {"isSelected", true}, {"isEnabled", false}}));
  // Encoding and then decoding a list, or a single group, must give back groups equal to the ones
  // written.
  EXPECT_EQ(MenuBarSourceGroup::decodeList(written), groups);
  EXPECT_EQ(MenuBarSourceGroup::fromDictionary(groups[1].dictionaryRepresentation()), groups[1]);
}

}  // namespace
}  // namespace earlink
