/*
 * Checks that hotkey chords read from JSON into one canonical form, that any bad part fails the
 * whole read, that chords write back in stored order, and that they compare and hash by value.
 * Each read case goes through the local parse helper into HotkeyChord::fromJson and compares
 * modifiers and key with expected canonical values. Each failure case checks which error message
 * comes back. Further tests pin the key-code helpers: which codes belong to each modifier kind and
 * side, the event flag for each kind, chord lookup by key code, and the key label table.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/HotkeyChord.h"

namespace earlink {
namespace {

using Kind = HotkeyModifierKind;
using Side = HotkeyModifierSide;
using platform::json::Value;

// Parses test input. A parse failure is recorded as a non-fatal expectation that names the text,
// and an empty Value is returned so the calling test keeps running and fails on its own checks.
Value parse(const char* text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// One read case. The expected modifiers are written already in canonical order, and key is nullopt
// when the JSON carries no key.
struct ReadCase {
  const char* name;
  const char* json;
  std::vector<HotkeyModifier> modifiers;
  std::optional<HotkeyKey> key;
};
// Lets gtest print only the case name when a parameter appears in a failure message, instead of
// the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ChordReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ChordReadTest, ReadsIntoCanonicalForm) {
  const ReadCase& c = GetParam();
  std::string error;
  // The error string is streamed by the assertion below, so a refused read shows its reason.
  auto chord = HotkeyChord::fromJson(parse(c.json), &error);
  // ASSERT ends the test before chord is dereferenced when the read fails.
  ASSERT_TRUE(chord.has_value()) << error;
  EXPECT_EQ(chord->modifiers, c.modifiers);
  EXPECT_EQ(chord->key, c.key);
}

// The cases trace the canonical order function, control, option, shift, command: reading command,
// shift, fn yields fn, shift, command. Exact duplicates collapse to one entry, but a sided and an
// any entry of the same kind are both kept in input order. A top-level type field wins over
// modifiers. A plain string list gets side any, and variant applies only to a single non-fn string
// with no key. Key labels always come from the table, and any given label is ignored.
INSTANTIATE_TEST_SUITE_P(
    Chords, ChordReadTest,
    ::testing::Values(
        ReadCase{"CanonicalOrder",
                 R"({"modifiers":[{"kind":"command","side":"any"},{"kind":"shift","side":"left"},{"kind":"fn","side":"any"}]})",
                 {{Kind::function, Side::any}, {Kind::shift, Side::left}, {Kind::command, Side::any}},
                 std::nullopt},
        ReadCase{"ShiftBeforeCommandControlBeforeOption",
                 R"({"modifiers":[{"kind":"option","side":"any"},{"kind":"command","side":"right"},{"kind":"shift","side":"any"},{"kind":"control","side":"any"}]})",
                 {{Kind::control, Side::any}, {Kind::option, Side::any}, {Kind::shift, Side::any},
                  {Kind::command, Side::right}},
                 std::nullopt},
        ReadCase{"DuplicatesCollapse",
                 R"({"modifiers":[{"kind":"control","side":"any"},{"kind":"control","side":"any"}]})",
                 {{Kind::control, Side::any}}, std::nullopt},
        ReadCase{"SidedAndAnyBothStayInInputOrder",
                 R"({"modifiers":[{"kind":"control","side":"left"},{"kind":"control","side":"any"}]})",
                 {{Kind::control, Side::left}, {Kind::control, Side::any}}, std::nullopt},
        ReadCase{"LegacyTypeWithVariant", R"({"type":"option","variant":"right"})", {{Kind::option, Side::right}},
                 std::nullopt},
        ReadCase{"LegacyTypeFnIgnoresVariant", R"({"type":"fn","variant":"left"})", {{Kind::function, Side::any}},
                 std::nullopt},
        ReadCase{"LegacyTypeWinsOverModifiers", R"({"type":"shift","modifiers":[{"kind":"command","side":"any"}]})",
                 {{Kind::shift, Side::any}}, std::nullopt},
        ReadCase{"LegacyKindList", R"({"modifiers":["control","option"]})",
                 {{Kind::control, Side::any}, {Kind::option, Side::any}}, std::nullopt},
        ReadCase{"LegacySingleKindTakesVariant", R"({"modifiers":["shift"],"variant":"right"})",
                 {{Kind::shift, Side::right}}, std::nullopt},
        ReadCase{"LegacySingleKindWithKeyStaysAny",
                 R"({"modifiers":["shift"],"variant":"right","key":{"keyCode":49}})", {{Kind::shift, Side::any}},
                 HotkeyKey{49, "space"}},
        ReadCase{"LegacyListOfTwoIgnoresVariant", R"({"modifiers":["shift","control"],"variant":"left"})",
                 {{Kind::control, Side::any}, {Kind::shift, Side::any}}, std::nullopt},
        ReadCase{"LegacySingleFnStaysAny", R"({"modifiers":["fn"],"variant":"left"})",
                 {{Kind::function, Side::any}}, std::nullopt},
        ReadCase{"LabelAlwaysFromTable", R"({"key":{"keyCode":49,"label":"whatever"}})", {}, HotkeyKey{49, "space"}},
        ReadCase{"UnknownCodeLabelsQuestionMark", R"({"key":{"keyCode":64}})", {}, HotkeyKey{64, "?"}},
        ReadCase{"OutOfTableCodeLabelsQuestionMark", R"({"key":{"keyCode":200}})", {}, HotkeyKey{200, "?"}},
        ReadCase{"KeyWithEmptyModifiers", R"({"modifiers":[],"key":{"keyCode":0}})", {}, HotkeyKey{0, "A"}},
        ReadCase{"WholeFloatKeyCode", R"({"key":{"keyCode":12.0}})", {}, HotkeyKey{12, "Q"}},
        ReadCase{"NullKeyAndVariantAreAbsent", R"({"key":null,"variant":null,"type":null,"modifiers":["option"]})",
                 {{Kind::option, Side::any}}, std::nullopt},
        ReadCase{"UnknownKeysInModifierIgnored",
                 R"({"modifiers":[{"kind":"command","side":"left","extra":true}],"other":1})",
                 {{Kind::command, Side::left}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One failure case. needsKeyError is true when the read must fail with exactly the no-key message,
// which is the outcome for an empty object and for empty or null modifiers with no key.
struct FailCase {
  const char* name;
  const char* json;
  bool needsKeyError;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ChordFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(ChordFailTest, FailsTheWholeRead) {
  const FailCase& c = GetParam();
  std::string error;
  EXPECT_FALSE(HotkeyChord::fromJson(parse(c.json), &error).has_value());
  // The no-key message is expected only when nothing was given. Other failures are structural.
  if (c.needsKeyError) {
    EXPECT_EQ(error, "A hotkey needs at least one key.");
  } else {
    // Every structural failure must give a non-empty message that differs from the no-key one.
    EXPECT_NE(error, "A hotkey needs at least one key.");
    EXPECT_FALSE(error.empty());
  }
}

// Failures come from bad shapes or values anywhere: a modifier object without side, a string list
// mixed with objects, an unknown kind, side or type, or a variant that is not a known string, even
// when a two-entry list would ignore it. A key without keyCode also fails, as does a keyCode that
// is a string, a boolean or a fractional number.
INSTANTIATE_TEST_SUITE_P(
    Chords, ChordFailTest,
    ::testing::Values(FailCase{"Empty", R"({})", true}, FailCase{"EmptyModifiers", R"({"modifiers":[]})", true},
                      FailCase{"NullModifiers", R"({"modifiers":null})", true},
                      FailCase{"ModifierWithoutSide", R"({"modifiers":[{"kind":"control"}]})", false},
                      FailCase{"UnknownKindString", R"({"modifiers":["hyper"]})", false},
                      FailCase{"MixedList", R"({"modifiers":["control",{"kind":"option","side":"any"}]})", false},
                      FailCase{"ModifiersNotAList", R"({"modifiers":"control"})", false},
                      FailCase{"UnknownSide", R"({"modifiers":[{"kind":"control","side":"middle"}]})", false},
                      FailCase{"BadVariantEvenWhenUnused", R"({"modifiers":["control","option"],"variant":"up"})",
                               false},
                      FailCase{"VariantNotString", R"({"type":"option","variant":1})", false},
                      FailCase{"UnknownType", R"({"type":"capslock"})", false},
                      FailCase{"KeyWithoutCode", R"({"key":{"label":"A"},"modifiers":["control"]})", false},
                      FailCase{"KeyCodeString", R"({"key":{"keyCode":"0"}})", false},
                      FailCase{"KeyCodeBoolean", R"({"key":{"keyCode":true}})", false},
                      FailCase{"KeyCodeFraction", R"({"key":{"keyCode":1.5}})", false},
                      FailCase{"NotAnObject", R"([])", false}),
    [](const auto& info) { return std::string(info.param.name); });

// toJson keeps modifiers in stored order, command before fn, and leaves out the key field while
// key is nullopt.
TEST(HotkeyChordTest, WritingKeepsStoredOrderAndLeavesOutMissingKey) {
  HotkeyChord chord{{{Kind::command, Side::any}, {Kind::function, Side::any}}, std::nullopt};
  EXPECT_EQ(chord.toJson(),
            parse(R"({"modifiers":[{"kind":"command","side":"any"},{"kind":"fn","side":"any"}]})"));
  // Once a key is set, it is written with both its code and its label.
  chord.key = HotkeyKey{49, "space"};
  EXPECT_EQ(chord.toJson(), parse(R"({"modifiers":[{"kind":"command","side":"any"},{"kind":"fn","side":"any"}],
                                     "key":{"keyCode":49,"label":"space"}})"));
  // Read back, the same chord comes out in canonical order.
  auto back = HotkeyChord::fromJson(chord.toJson());
  // fromJson without an error argument still returns an optional, so ASSERT guards the
  // dereference.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->modifiers, (std::vector<HotkeyModifier>{{Kind::function, Side::any}, {Kind::command, Side::any}}));
}

// Equality covers the key label and the stored modifier order. A chord listing the same modifiers
// in another order is therefore a distinct value, and the set keeps two entries after a is
// inserted twice.
TEST(HotkeyChordTest, EqualityAndHashAreByValue) {
  HotkeyChord a{{{Kind::control, Side::left}, {Kind::option, Side::any}}, HotkeyKey{0, "A"}};
  HotkeyChord b = a;
  EXPECT_EQ(a, b);
  // Copies must hash alike, which unordered_set needs for the size check below.
  EXPECT_EQ(std::hash<HotkeyChord>{}(a), std::hash<HotkeyChord>{}(b));
  b.key->label = "other";
  EXPECT_NE(a, b);
  HotkeyChord reordered{{{Kind::option, Side::any}, {Kind::control, Side::left}}, HotkeyKey{0, "A"}};
  EXPECT_NE(a, reordered);
  std::unordered_set<HotkeyChord> set{a, reordered, a};
  EXPECT_EQ(set.size(), 2u);
}

// Every kind except function has two key codes, while function has only 63. Codes such as 57, 0
// and 64 map to no kind.
TEST(HotkeyChordTest, ModifierKindFromKeyCode) {
  struct Case {
    std::int64_t code;
    std::optional<Kind> kind;
  } cases[] = {{54, Kind::command}, {55, Kind::command}, {63, Kind::function}, {59, Kind::control},
               {62, Kind::control}, {58, Kind::option},  {61, Kind::option},   {56, Kind::shift},
               {60, Kind::shift},   {57, std::nullopt},  {0, std::nullopt},    {64, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(hotkeyModifierKindForKeyCode(c.code), c.kind) << c.code;
}

TEST(HotkeyChordTest, KeyCodesFlagsAndMatching) {
  // Side any covers every code of its kind, the same set that keyCodes(kind) returns.
  EXPECT_EQ(HotkeyModifier({Kind::control, Side::any}).keyCodes(), keyCodes(Kind::control));
  // A sided control modifier covers only its own code: 59 for left, 62 for right.
  EXPECT_TRUE(HotkeyModifier({Kind::control, Side::left}).keyCodes().contains(59));
  EXPECT_FALSE(HotkeyModifier({Kind::control, Side::left}).keyCodes().contains(62));
  EXPECT_TRUE(HotkeyModifier({Kind::control, Side::right}).keyCodes().contains(62));
  // Function ignores side: each side yields exactly one code, 63.
  for (Side side : {Side::any, Side::left, Side::right}) {
    auto codes = HotkeyModifier({Kind::function, side}).keyCodes();
    EXPECT_EQ(codes.count, 1u);
    EXPECT_TRUE(codes.contains(63));
  }
  // Each kind maps to a distinct power-of-two flag value.
  EXPECT_EQ(eventFlag(Kind::function), 0x800000u);
  EXPECT_EQ(eventFlag(Kind::control), 0x40000u);
  EXPECT_EQ(eventFlag(Kind::option), 0x80000u);
  EXPECT_EQ(eventFlag(Kind::command), 0x100000u);
  EXPECT_EQ(eventFlag(Kind::shift), 0x20000u);

  // Both entries are command. modifier(55) returns the left entry, which covers 55, while 54 is
  // covered only by the any entry. A shift code finds nothing, and modifierKinds collapses both
  // entries to one kind.
  HotkeyChord chord{{{Kind::command, Side::left}, {Kind::command, Side::any}}, std::nullopt};
  ASSERT_NE(chord.modifier(55), nullptr);
  EXPECT_EQ(chord.modifier(55)->side, Side::left);
  ASSERT_NE(chord.modifier(54), nullptr);
  EXPECT_EQ(chord.modifier(54)->side, Side::any);
  EXPECT_EQ(chord.modifier(56), nullptr);
  EXPECT_EQ(chord.modifierKinds(), (std::set<Kind>{Kind::command}));
  // 57 is not in the modifier code list, which matches its having no kind above.
  for (std::int64_t code : kAllModifierKeyCodes) EXPECT_TRUE(isModifierKeyCode(code));
  EXPECT_FALSE(isModifierKeyCode(57));
}

// Labels cover letters, digits, punctuation, named keys, arrows and function keys. Codes with no
// entry, modifier codes such as 57 and 63, codes past the table and negative codes all label as
// "?".
TEST(HotkeyChordTest, KeyLabelTable) {
  struct Case {
    std::int64_t code;
    const char* label;
  } cases[] = {{0, "A"},    {18, "1"},       {22, "6"},       {50, "`"},      {42, "\\"},     {36, "return"},
               {117, "⌦"}, {123, "←"},     {126, "↑"},     {65, "."},      {76, "enter"},  {82, "0"},
               {92, "9"},   {122, "F1"},     {110, "F17"},    {90, "F20"},    {64, "?"},      {10, "?"},
               {57, "?"},   {63, "?"},       {112, "?"},      {-1, "?"}};
  for (const auto& c : cases) EXPECT_EQ(keyLabel(c.code), c.label) << c.code;
  // Exactly 99 of the codes 0 through 255 have a real label, so counting them catches any added or
  // dropped entry.
  int labelled = 0;
  for (std::int64_t code = 0; code < 256; ++code) labelled += keyLabel(code) != "?";
  EXPECT_EQ(labelled, 99);
}

}  // namespace
}  // namespace earlink
