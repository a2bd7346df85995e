#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/host_bridge/CursorContextAlignment.h"
#include "tests/plugin/host_bridge/ReadingFixture.h"

namespace earlink {
namespace {

namespace ax = platform::ax;
using platform::sim::SimTextElement;
using Mapped = CursorContextAlignment::MappedSelection;

class AlignmentTest : public ReadingTest {
 protected:
  AlignmentTest() {
    editor = launch(811, "com.example.web-editor");
    app = editor->accessibility();
    text = SimTextElement::make(*app);
    app->root()->addChild(text->node());
  }
  // Marker stops with these line numbers, all owned by the text element.
  void markerLines(const std::vector<std::optional<std::int64_t>>& lines) {
    std::vector<SimTextElement::MarkerStop> stops;
    for (const auto& line : lines) stops.push_back({line, text->node()});
    text->setMarkerChain(std::move(stops));
  }
  // "AXStringForRange" answers from `axText` instead of the value.
  void stringsFrom(std::u16string axText) {
    text->node()->setParameterizedAttribute(
        "AXStringForRange", [axText](const ax::Value& parameter, ax::Value& result) {
          auto range = parameter.range();
          const auto size = static_cast<std::int64_t>(axText.size());
          if (!range || range->location < 0 || range->length < 0 || range->location > size ||
              range->length > size - range->location) {
            return ax::Error::IllegalArgument;
          }
          result = ax::Value(axText.substr(static_cast<std::size_t>(range->location),
                                           static_cast<std::size_t>(range->length)));
          return ax::Error::Success;
        });
  }
  std::shared_ptr<ax::UIElement> element() const { return text->node()->element(); }

  std::shared_ptr<platform::sim::SimApplication> editor;
  std::shared_ptr<platform::sim::AXApplication> app;
  std::shared_ptr<SimTextElement> text;
};

struct MapCase {
  const char* name;
  std::u16string value;
  bool omitsBreaks;
  std::vector<std::optional<std::int64_t>> lines;
  std::int64_t location;
  std::int64_t length;
  std::optional<Mapped> expected;
};

class MapSelectionTest : public AlignmentTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapSelectionTest, MapsOrAnswersNone) {
  const MapCase& c = GetParam();
  text->setValue(c.value);
  text->setStringForRange({.omitsLineBreaks = c.omitsBreaks});
  markerLines(c.lines);
  EXPECT_EQ(CursorContextAlignment::mapSelectionOntoValue(*element(), c.value, c.location, c.length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapSelectionTest,
    ::testing::Values(
        // The breaks are left out of the strings, the caret is reported after
        // "a", and the markers show two boundaries before it.
        MapCase{"TwoLineFeeds", u"a\n\nb", true, {1, 1, 2, 3}, 1, 0, Mapped{u"a\n\n", u"", u"b", 3}},
        MapCase{"CarriageReturnLineFeeds", u"a\r\n\r\nb", true, {1, 1, 2, 3}, 1, 0, Mapped{u"a\r\n\r\n", u"", u"b", 5}},
        MapCase{"LoneCarriageReturns", u"a\r\rb", true, {1, 1, 2, 3}, 1, 0, Mapped{u"a\r\r", u"", u"b", 3}},
        // Only one boundary: the caret stops between the two breaks.
        MapCase{"OneBoundary", u"a\n\nb", true, {2, 2, 3}, 1, 0, Mapped{u"a\n", u"", u"\nb", 2}},
        // No markers: the caret stays before the breaks, but the selection
        // still maps past them.
        MapCase{"SelectionAcrossLeftOutBreaks", u"a\n\nbc", true, {}, 1, 1, Mapped{u"a", u"\n\nb", u"c", 1}},
        // The strings already agree with the value.
        MapCase{"ExactFit", u"hello world", false, {1, 1}, 6, 5, std::nullopt},
        // The whole value reads through ranges: a caret before a break is
        // where the element says it is, whatever the markers claim.
        MapCase{"WholeValueReadsNoAdvance", u"a\n\nb", false, {1, 1, 2, 3}, 1, 0, std::nullopt},
        MapCase{"EmptyValue", u"", false, {}, 0, 0, std::nullopt},
        MapCase{"NegativeLocation", u"abc", false, {}, -1, 0, std::nullopt},
        MapCase{"NegativeLength", u"abc", false, {}, 1, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentTest, StringTheValueLacksMakesTheMappingFail) {
  const std::u16string value = u"a\n\nb";
  text->setValue(value);
  stringsFrom(u"ax");
  markerLines({1, 1, 2, 3});
  EXPECT_EQ(CursorContextAlignment::mapSelectionOntoValue(*element(), value, 2, 0), std::nullopt);
  EXPECT_EQ(CursorContextAlignment::alignAccessibilityText(u"ax", value, 0), std::nullopt);
  EXPECT_EQ(CursorContextAlignment::alignAccessibilityText(u"abc", u"ab", 0), std::nullopt);
  EXPECT_EQ(CursorContextAlignment::alignAccessibilityText(u"", u"ab", 7), 7u);
  EXPECT_EQ(CursorContextAlignment::alignAccessibilityText(u"\nb", u"a\r\nb", 1), 4u);
}

TEST_F(AlignmentTest, SelectionThatStartsWithABreakKeepsItsStart) {
  // The value holds one break more than the strings.
  const std::u16string value = u"a\n\nb";
  text->setValue(value);
  stringsFrom(u"a\nb");
  markerLines({1, 2, 3});
  EXPECT_EQ(CursorContextAlignment::mapSelectionOntoValue(*element(), value, 1, 2), (Mapped{u"a", u"\n\nb", u"", 1}));
}

TEST_F(AlignmentTest, HugeReportedRangeNeitherOverflowsNorReadsPastTheValue) {
  const std::u16string value = u"ab\ncd";
  text->setValue(value);
  std::vector<ax::Range> asked;
  text->node()->setParameterizedAttribute("AXStringForRange", [&asked, value](const ax::Value& parameter,
                                                                              ax::Value& result) {
    const ax::Range range = parameter.range().value();
    asked.push_back(range);
    result = ax::Value(value.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)));
    return ax::Error::Success;
  });
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(CursorContextAlignment::mapSelectionOntoValue(*element(), value, kMax, kMax), std::nullopt);
  EXPECT_EQ(CursorContextAlignment::mapSelectionOntoValue(*element(), value, 1, kMax), std::nullopt);
  ASSERT_FALSE(asked.empty());
  for (const ax::Range& range : asked) {
    EXPECT_GE(range.location, 0);
    EXPECT_LE(range.location + range.length, static_cast<std::int64_t>(value.size()));
  }
}

struct CountCase {
  const char* name;
  std::vector<SimTextElement::MarkerStop> stops;
  int atMost;
  int expected;
};

class CountBoundariesTest : public AlignmentTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountBoundariesTest, Counts) {
  const CountCase& c = GetParam();
  text->setMarkerChain(c.stops);
  EXPECT_EQ(CursorContextAlignment::countLineBoundariesBeforeSelection(*element(), c.atMost), c.expected);
}

std::vector<SimTextElement::MarkerStop> lines(std::initializer_list<std::int64_t> numbers) {
  std::vector<SimTextElement::MarkerStop> stops;
  for (std::int64_t n : numbers) stops.push_back({n, nullptr});
  return stops;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountBoundariesTest,
    ::testing::Values(CountCase{"DifferentLinesCount", lines({1, 1, 2, 3}), 8, 2},
                      CountCase{"StopsAtEight", lines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 8, 8},
                      CountCase{"AtMostZero", lines({1, 2, 3}), 0, 0},
                      CountCase{"NoPreviousMarker", lines({4}), 8, 0},
                      // Line 0 and a missing line fall back to elements, and
                      // these stops have none: the count stops.
                      CountCase{"LineZeroWithoutElements", lines({1, 0, 3}), 8, 0},
                      CountCase{"MissingLineWithoutElements",
                                {{1, nullptr}, {std::nullopt, nullptr}, {3, nullptr}}, 8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentTest, WithoutUsableLineNumbersElementsDecide) {
  auto p1 = app->makeElement(u"AXGroup");
  auto p2 = app->makeElement(u"AXGroup");
  auto p3 = app->makeElement(u"AXGroup");
  // Positions from the start: p1, p1, p2, p3 (caret); lines are 0 or missing.
  text->setMarkerChain({{0, p1}, {0, p1}, {std::nullopt, p2}, {0, p3}});
  EXPECT_EQ(CursorContextAlignment::countLineBoundariesBeforeSelection(*element(), 8), 2);
  // A negative line number is no line number either.
  text->setMarkerChain({{-1, p1}, {5, p2}, {5, p3}});
  EXPECT_EQ(CursorContextAlignment::countLineBoundariesBeforeSelection(*element(), 8), 0);
  text->setMarkerChain({{-1, p1}, {-1, p2}, {5, p3}});
  EXPECT_EQ(CursorContextAlignment::countLineBoundariesBeforeSelection(*element(), 8), 2);
  // Without a marker range, nothing.
  text->setMarkerChain({});
  EXPECT_EQ(CursorContextAlignment::countLineBoundariesBeforeSelection(*element(), 8), 0);
}

TEST_F(AlignmentTest, LeadingLineBreaks) {
  using Breaks = std::vector<std::u16string>;
  EXPECT_EQ(CursorContextAlignment::leadingLineBreaks(u"\n\r\n\rx\n"), (Breaks{u"\n", u"\r\n", u"\r"}));
  EXPECT_EQ(CursorContextAlignment::leadingLineBreaks(u"\r\r\n"), (Breaks{u"\r", u"\r\n"}));
  EXPECT_EQ(CursorContextAlignment::leadingLineBreaks(u"x\n"), Breaks{});
  EXPECT_EQ(CursorContextAlignment::leadingLineBreaks(u""), Breaks{});
}

struct MoveCase {
  const char* name;
  std::u16string before;
  std::u16string after;
  std::vector<std::optional<std::int64_t>> lines;
  std::u16string expectedBefore;
  std::u16string expectedAfter;
};

class MoveBreaksTest : public AlignmentTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveBreaksTest, Moves) {
  const MoveCase& c = GetParam();
  markerLines(c.lines);
  auto [before, after] = CursorContextAlignment::moveLeadingBreaksToBefore(*element(), c.before, c.after);
  EXPECT_EQ(before, c.expectedBefore);
  EXPECT_EQ(after, c.expectedAfter);
}

std::u16string repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveBreaksTest,
    ::testing::Values(
        MoveCase{"TwoOfThree", u"a", u"\n\r\n\nb", {1, 1, 2, 3}, u"a\n\r\n", u"\nb"},
        MoveCase{"LoneCarriageReturn", u"a", u"\rb", {1, 2}, u"a\r", u"b"},
        MoveCase{"MoreBoundariesThanBreaks", u"a", u"\nb", {1, 2, 3, 4}, u"a\n", u"b"},
        MoveCase{"NoBoundaries", u"a", u"\nb", {1, 1}, u"a", u"\nb"},
        MoveCase{"NoBreaks", u"a", u"b\n", {1, 2, 3}, u"a", u"b\n"},
        // The text before keeps its last 2048 units, dropping whole characters.
        MoveCase{"CapOnBefore", repeated(u'x', 2048), u"\n\ny", {1, 2, 3}, repeated(u'x', 2046) + u"\n\n", u"y"},
        MoveCase{"CapDropsWholeSurrogatePairs", u"\U0001F600" + repeated(u'x', 2046), u"\ny", {1, 2},
                 repeated(u'x', 2046) + u"\n", u"y"},
        MoveCase{"CapDropsAWholeCarriageReturnLineFeed", u"\r\n" + repeated(u'x', 2046), u"\ny", {1, 2},
                 repeated(u'x', 2046) + u"\n", u"y"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentTest, StringForRangeAsksOnlyWhenThereIsSomethingToRead) {
  text->setValue(u"hello");
  const int calls = platform::sim::AccessibilityWorld::shared().callCount(811);
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 3, 0), u"");
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 1, -1), std::nullopt);
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), -1, 2), std::nullopt);
  EXPECT_EQ(platform::sim::AccessibilityWorld::shared().callCount(811), calls);
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 1, 3), u"ell");
  text->setStringForRange({.answersAttributedStrings = true});
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 1, 3), u"ell");
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 3, 9), std::nullopt);
  // A location at the very top: the end saturates instead of wrapping.
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), std::numeric_limits<std::int64_t>::max(), 2048),
            std::nullopt);
}

TEST_F(AlignmentTest, StringForRangeNeverPassesOnMoreThanAsked) {
  text->node()->setParameterizedAttribute("AXStringForRange", [](const ax::Value&, ax::Value& result) {
    result = ax::Value(std::u16string(100000, u'z'));
    return ax::Error::Success;
  });
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 0, 4), u"zzzz");
  text->node()->setParameterizedAttribute("AXStringForRange", [](const ax::Value&, ax::Value& result) {
    result = ax::Value(std::int64_t{4});
    return ax::Error::Success;
  });
  EXPECT_EQ(CursorContextAlignment::stringForRange(*element(), 0, 4), std::nullopt);
}

}  // namespace
}  // namespace earlink
