/*
 * Tests text attributes of `SimTextElement`, a simulated text field added as the focused element
 * of app 601. These cover value, character count, selection, `AXStringForRange` under several
 * configurable behaviours, walks along text-marker chains, parameterized errors and per-call
 * virtual-time cost. Each test sets the element's value or behaviour, then reads through a
 * `UIElement` handle and compares the results and error codes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/accessibility/sim/SimTextElement.h"
#include "platform/foundation/Dispatch.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

using ax::Error;
using sim::AccessibilityWorld;
using sim::SimTextElement;

class TextElementTest : public ::testing::Test {
 protected:
  TextElementTest() {
    world().reset();
    app = world().addApplication(601);
    text = SimTextElement::make(*app);
    app->root()->addChild(text->node());
    app->setFocusedElement(text->node());
  }
  ~TextElementTest() override { world().reset(); }
  static AccessibilityWorld& world() { return AccessibilityWorld::shared(); }

  // Wraps the `AXStringForRange` read so each case passes only a location and a length.
  Error stringForRange(std::int64_t location, std::int64_t length, ax::Value& out) {
    return text->node()->element()->copyParameterizedAttributeValue("AXStringForRange",
                                                                    ax::Value(ax::Range{location, length}), out);
  }

  testing::Environment env;
  std::shared_ptr<sim::AXApplication> app;
  std::shared_ptr<SimTextElement> text;
};

// Value "a\n\nb" has 4 characters, and selection {1,3} covers "\n\nb". When line breaks are
// omitted the count drops to 2, but `AXValue` still returns the full text.
TEST_F(TextElementTest, ValueCountAndSelectionFollowTheAccessibilityText) {
  text->setValue(u"a\n\nb");
  text->setSelectedRange({1, 3});
  auto element = text->node()->element();
  ax::Value value;
  ASSERT_EQ(element->copyAttributeValue("AXNumberOfCharacters", value), Error::Success);
  EXPECT_EQ(value.integer(), 4);
  ASSERT_EQ(element->copyAttributeValue("AXSelectedText", value), Error::Success);
  EXPECT_EQ(value, ax::Value(u"\n\nb"));
  bool settable = false;
  EXPECT_EQ(element->isAttributeSettable("AXValue", settable), Error::Success);
  EXPECT_TRUE(settable);

  text->setStringForRange({.omitsLineBreaks = true});
  ASSERT_EQ(element->copyAttributeValue("AXNumberOfCharacters", value), Error::Success);
  EXPECT_EQ(value.integer(), 2);
  ASSERT_EQ(element->copyAttributeValue("AXValue", value), Error::Success);
  EXPECT_EQ(value, ax::Value(u"a\n\nb"));
}

// An empty `answer` means the call must leave the output holding "untouched".
struct RangeCase {
  const char* name;
  SimTextElement::StringForRange behaviour;
  std::int64_t location;
  std::int64_t length;
  Error expected;
  std::optional<ax::Value> answer;
};

class StringForRangeTest : public TextElementTest, public ::testing::WithParamInterface<RangeCase> {};

// The output starts as "untouched", so a failing case proves it was not written.
TEST_P(StringForRangeTest, AnswersOrFails) {
  const RangeCase& c = GetParam();
  text->setValue(u"a\n\nbcd");
  text->setStringForRange(c.behaviour);
  ax::Value out(u"untouched");
  EXPECT_EQ(stringForRange(c.location, c.length, out), c.expected);
  EXPECT_EQ(out, c.answer.value_or(ax::Value(u"untouched")));
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Value "a\n\nbcd" is 6 characters. Start 4 with length 3 ends at 7, past the end. 2 + kMax
// overflows and must be refused, not wrapped. Without breaks the text is "abcd", so 0..6 fails.
// Up-to-the-end clips 4+3 to "cd" and 5+kMax to "d", but a start of 7 still fails. With a limit of
// 3, length 4 fails and length 3 succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringForRangeTest,
    ::testing::Values(
        RangeCase{"Plain", {}, 0, 4, Error::Success, ax::Value(u"a\n\nb")},
        RangeCase{"WholeValue", {}, 0, 6, Error::Success, ax::Value(u"a\n\nbcd")},
        RangeCase{"PastTheEnd", {}, 4, 3, Error::IllegalArgument, std::nullopt},
        RangeCase{"NegativeLocation", {}, -1, 2, Error::IllegalArgument, std::nullopt},
        RangeCase{"NegativeLength", {}, 1, -2, Error::IllegalArgument, std::nullopt},
        RangeCase{"OverflowingEnd", {}, 2, kMax, Error::IllegalArgument, std::nullopt},
        RangeCase{"HugeLocation", {}, kMax, 1, Error::IllegalArgument, std::nullopt},
        RangeCase{"BreaksLeftOut", {.omitsLineBreaks = true}, 0, 2, Error::Success, ax::Value(u"ab")},
        RangeCase{"BreaksLeftOutWholeValueUnreadable", {.omitsLineBreaks = true}, 0, 6, Error::IllegalArgument,
                  std::nullopt},
        RangeCase{"Attributed", {.answersAttributedStrings = true}, 3, 2, Error::Success,
                  ax::Value(ax::AttributedString{u"bc"})},
        RangeCase{"UpToTheEnd", {.answersUpToTheEnd = true}, 4, 3, Error::Success, ax::Value(u"cd")},
        RangeCase{"UpToTheEndOfAnOverflowingRange", {.answersUpToTheEnd = true}, 5, kMax, Error::Success,
                  ax::Value(u"d")},
        RangeCase{"UpToTheEndStillNeedsAStartInTheText", {.answersUpToTheEnd = true}, 7, 1, Error::IllegalArgument,
                  std::nullopt},
        RangeCase{"AboveTheLimit", {.failsAbove = 3}, 0, 4, Error::Failure, std::nullopt},
        RangeCase{"AtTheLimit", {.failsAbove = 3}, 0, 3, Error::Success, ax::Value(u"a\n\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextElementTest, MarkerChainWalksBackWithLinesAndElements) {
  auto paragraph = app->makeElement(u"AXGroup");
  text->setMarkerChain({{1, paragraph}, {std::nullopt, nullptr}, {3, text->node()}});
  auto element = text->node()->element();
  ax::Value range;
  ASSERT_EQ(element->copyAttributeValue("AXSelectedTextMarkerRange", range), Error::Success);
  ASSERT_TRUE(range.textMarkerRange());
  EXPECT_EQ(range.textMarkerRange()->start, range.textMarkerRange()->end);

  ax::Value caret(range.textMarkerRange()->start);
  ax::Value line, owner, previous, first;
  ASSERT_EQ(element->copyParameterizedAttributeValue("AXLineForTextMarker", caret, line), Error::Success);
  EXPECT_EQ(line.integer(), 3);
  ASSERT_EQ(element->copyParameterizedAttributeValue("AXUIElementForTextMarker", caret, owner), Error::Success);
  EXPECT_TRUE(ax::UIElement::isEqual(owner.element(), element));

  ASSERT_EQ(element->copyParameterizedAttributeValue("AXPreviousTextMarkerForTextMarker", caret, previous),
            Error::Success);
  EXPECT_EQ(element->copyParameterizedAttributeValue("AXLineForTextMarker", previous, line), Error::NoValue);
  EXPECT_EQ(element->copyParameterizedAttributeValue("AXUIElementForTextMarker", previous, owner), Error::NoValue);

  ASSERT_EQ(element->copyParameterizedAttributeValue("AXPreviousTextMarkerForTextMarker", previous, first),
            Error::Success);
  ASSERT_EQ(element->copyParameterizedAttributeValue("AXUIElementForTextMarker", first, owner), Error::Success);
  EXPECT_TRUE(ax::UIElement::isEqual(owner.element(), paragraph->element()));
  ax::Value none;
  EXPECT_EQ(element->copyParameterizedAttributeValue("AXPreviousTextMarkerForTextMarker", first, none),
            Error::NoValue);
  // A marker is only good for the element that made it.
  EXPECT_EQ(element->copyParameterizedAttributeValue("AXLineForTextMarker", ax::Value(u"marker"), line),
            Error::IllegalArgument);
}

// An unknown parameterized attribute gives `ParameterizedAttributeUnsupported`. An injected error
// is returned for a parameterized read too. A custom handler echoes its parameter. Once the tree
// is switched off, even that handler's read answers `NoValue`.
TEST_F(TextElementTest, ParameterizedReadsAnswerUnsupportedErrorsAndSwitchedOffTrees) {
  auto element = text->node()->element();
  ax::Value out;
  EXPECT_EQ(element->copyParameterizedAttributeValue("AXBoundsForRange", ax::Value(ax::Range{0, 0}), out),
            Error::ParameterizedAttributeUnsupported);
  text->node()->setAttributeError("AXStringForRange", Error::CannotComplete);
  EXPECT_EQ(stringForRange(0, 0, out), Error::CannotComplete);

  auto other = app->makeElement(u"AXGroup");
  other->setParameterizedAttribute("AXEcho", [](const ax::Value& parameter, ax::Value& result) {
    result = parameter;
    return Error::Success;
  });
  ASSERT_EQ(other->element()->copyParameterizedAttributeValue("AXEcho", ax::Value(std::int64_t{7}), out),
            Error::Success);
  EXPECT_EQ(out.integer(), 7);

  app->setTreeOffUntilEnabled(0.8);
  EXPECT_EQ(other->element()->copyParameterizedAttributeValue("AXEcho", ax::Value(std::int64_t{7}), out),
            Error::NoValue);
}

// Each call costs 0.03 s of virtual time, so two calls take 0.06 s. Raising the cost to 0.25 s
// exceeds the 0.1 s timeout, and the third call fails with `CannotComplete`. The calls run on a
// serial queue so the fast-forward can move time while they block.
TEST_F(TextElementTest, EveryCallCostsVirtualTimeAndTooCostlyCallsTimeOut) {
  app->setCallCost(0.03);
  text->setValue(u"abc");
  auto element = text->node()->element();
  element->setMessagingTimeout(0.1f);
  auto queue = Queue::makeSerial("test.ax-costly-reader");
  std::optional<double> answeredAfter;
  std::optional<Error> slowResult;
  const double start = env.now();
  queue->async([&] {
    ax::Value value;
    element->copyAttributeValue("AXRole", value);
    element->copyParameterizedAttributeValue("AXStringForRange", ax::Value(ax::Range{0, 1}), value);
    const double after = uptime() - start;
    app->setCallCost(0.25);
    Error error = element->copyAttributeValue("AXRole", value);
    Queue::main()->async([&, after, error] {
      answeredAfter = after;
      slowResult = error;
    });
  });
  env.fastForwardBy(1);
  ASSERT_TRUE(answeredAfter && slowResult);
  EXPECT_NEAR(*answeredAfter, 0.06, 1e-9);
  EXPECT_EQ(*slowResult, Error::CannotComplete);
}

// Markers compare field by field. A marker value is not a marker range, and the reverse holds too.
// An attributed string has no plain string and is not equal to the same plain text.
TEST(AccessibilityValueTest, NewKindsCompareByValueAndReadOnlyAsThemselves) {
  ax::TextMarker marker{1, 2, 3};
  EXPECT_EQ(ax::Value(marker), ax::Value(ax::TextMarker{1, 2, 3}));
  EXPECT_NE(ax::Value(marker), ax::Value(ax::TextMarker{1, 2, 4}));
  EXPECT_FALSE(ax::Value(marker).textMarkerRange());
  EXPECT_FALSE(ax::Value(ax::TextMarkerRange{marker, marker}).textMarker());
  EXPECT_EQ(ax::Value(ax::AttributedString{u"x"}).string(), nullptr);
  EXPECT_NE(ax::Value(ax::AttributedString{u"x"}), ax::Value(u"x"));
}

}  // namespace
}  // namespace platform
