#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "plugin/host_bridge/FocusedFieldReader.h"
#include "plugin/text/UnicodeText.h"
#include "tests/plugin/host_bridge/ReadingFixture.h"

namespace earlink {
namespace {

namespace ax = platform::ax;
using platform::sim::SimTextElement;
using Fields = TextFieldInfo::Fields;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr const char* kMarker = "\n[\u2026 omitted \u2026]\n";

// Digits 0-9 over and over: any window shows where it was cut from.
std::u16string digits(std::size_t length, std::size_t from = 0) {
  std::u16string text(length, u'0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'0' + (from + i) % 10);
  return text;
}
std::string digits8(std::size_t length, std::size_t from = 0) { return UnicodeText::toUTF8(digits(length, from)); }

class FocusedFieldTest : public ReadingTest {
 protected:
  static constexpr int kPID = 821;
  static constexpr const char* kBundle = "com.example.notes";

  FocusedFieldTest() {
    notes = launch(kPID, kBundle);
    app = notes->accessibility();
    field = SimTextElement::make(*app);
    app->root()->addChild(field->node());
    app->setFocusedElement(field->node());
    notes->activate();
  }
  Fields read() { return FocusedFieldReader::readFocusedTextField(*notes->runningApplication()); }
  // What a read answers for the field before any case changes it.
  static Fields base(std::string role = "AXTextArea") {
    Fields fields;
    fields.hostingAppBundleID = kBundle;
    fields.role = std::move(role);
    fields.isEditable = true;
    return fields;
  }
  // The query as MacBridge starts it; the answer lands in `answers`.
  void query(const std::shared_ptr<AccessibilitySupport>& support) {
    FocusedFieldReader::beginFocusedFieldQuery(support, [this](std::shared_ptr<TextFieldInfo> info) {
      answers.push_back({info->fields(), env.now(), platform::Thread::isMainThread()});
    });
  }
  struct Answer {
    Fields fields;
    double at;
    bool onMain;
  };

  std::shared_ptr<platform::sim::SimApplication> notes;
  std::shared_ptr<platform::sim::AXApplication> app;
  std::shared_ptr<SimTextElement> field;
  std::vector<Answer> answers;
};

struct ReadCase {
  const char* name;
  std::function<void(FocusedFieldTest&)> arrange;
  std::function<Fields()> expected;
};

class FocusedFieldTableTest : public FocusedFieldTest, public ::testing::WithParamInterface<ReadCase> {
 public:
  std::shared_ptr<SimTextElement>& text() { return field; }
  std::shared_ptr<platform::sim::AXApplication>& application() { return app; }
};

TEST_P(FocusedFieldTableTest, AnswersEveryField) {
  GetParam().arrange(*this);
  EXPECT_EQ(read(), GetParam().expected());
}

Fields with(std::function<void(Fields&)> change, std::string role = "AXTextArea") {
  Fields fields;
  fields.hostingAppBundleID = "com.example.notes";
  fields.role = std::move(role);
  fields.isEditable = true;
  change(fields);
  return fields;
}

// A document of `length` units with the selection at (location, length).
std::function<void(FocusedFieldTest&)> document(std::size_t length, ax::Range selection) {
  return [length, selection](FocusedFieldTest& t) {
    auto& self = static_cast<FocusedFieldTableTest&>(t);
    self.text()->setValue(digits(length));
    self.text()->setSelectedRange(selection);
  };
}

std::function<Fields()> windows(std::int64_t location, std::string before, std::string selected, std::string after,
                                std::int64_t count, bool truncated = false) {
  return [=] {
    return with([&](Fields& f) {
      f.cursorPosition = location;
      f.textBeforeCursor = before;
      f.selectedText = selected;
      f.textAfterCursor = after;
      f.readMethod = "boundedRange";
      f.selectionWasTruncated = truncated;
      f.totalCharacterCount = count;
    });
  };
}

FocusedFieldTableTest& as(FocusedFieldTest& t) { return static_cast<FocusedFieldTableTest&>(t); }

INSTANTIATE_TEST_SUITE_P(
    Rows, FocusedFieldTableTest,
    ::testing::Values(
        ReadCase{"PasswordField",
                 [](FocusedFieldTest& t) {
                   as(t).text()->node()->setAttribute("AXRole", ax::Value(u"AXTextField"));
                   as(t).text()->node()->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
                   as(t).text()->setValue(u"hunter2");
                 },
                 [] { return with([](Fields&) {}, "AXTextField"); }},
        ReadCase{"SmallField",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"Hello world");
                   as(t).text()->setSelectedRange({6, 5});
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "Hello world";
                     f.cursorPosition = 6;
                     f.textBeforeCursor = "Hello ";
                     f.selectedText = "world";
                     f.readMethod = "range";
                     f.totalCharacterCount = 11;
                   });
                 }},
        ReadCase{"RemappedSmallField",
                 [](FocusedFieldTest& t) {
                   auto& text = as(t).text();
                   text->setValue(u"a\n\nb");
                   text->setStringForRange({.omitsLineBreaks = true});
                   text->setSelectedRange({1, 0});
                   text->setMarkerChain({{1, text->node()}, {1, text->node()}, {2, text->node()}, {3, text->node()}});
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "a\n\nb";
                     f.cursorPosition = 3;
                     f.textBeforeCursor = "a\n\n";
                     f.textAfterCursor = "b";
                     f.readMethod = "mappedRange";
                     f.totalCharacterCount = 2;
                   });
                 }},
        ReadCase{"CaretInTheMiddleOfTwentyThousand", document(20000, {10000, 0}),
                 windows(10000, digits8(2048, 7952), "", digits8(2048, 10000), 20000)},
        ReadCase{"SelectionOf8192IsWhole", document(20000, {5000, 8192}),
                 windows(5000, digits8(2048, 2952), digits8(8192, 5000), digits8(2048, 13192), 20000)},
        ReadCase{"SelectionOf8193IsCut", document(20000, {5000, 8193}),
                 windows(5000, digits8(2048, 2952), digits8(4096, 5000) + kMarker + digits8(4096, 9097),
                         digits8(2048, 13193), 20000, true)},
        ReadCase{"SelectionOf9000IsCut", document(20000, {5000, 9000}),
                 windows(5000, digits8(2048, 2952), digits8(4096, 5000) + kMarker + digits8(4096, 9904),
                         digits8(2048, 14000), 20000, true)},
        ReadCase{"CountUnreadable",
                 [](FocusedFieldTest& t) {
                   document(5000, {1000, 0})(t);
                   as(t).text()->node()->setAttributeError("AXNumberOfCharacters", ax::Error::CannotComplete);
                 },
                 windows(1000, digits8(1000), "", digits8(2048, 1000), -1)},
        ReadCase{"CountUnreadableNearTheEnd",
                 [](FocusedFieldTest& t) {
                   document(3000, {1000, 0})(t);
                   as(t).text()->setStringForRange({.answersUpToTheEnd = true});
                   as(t).text()->node()->setAttributeError("AXNumberOfCharacters", ax::Error::CannotComplete);
                 },
                 windows(1000, digits8(1000), "", digits8(2000, 1000), -1)},
        ReadCase{"CountUnreadableAndTheRestUnreadable",
                 [](FocusedFieldTest& t) {
                   document(3000, {1000, 0})(t);
                   as(t).text()->node()->setAttributeError("AXNumberOfCharacters", ax::Error::CannotComplete);
                 },
                 windows(1000, digits8(1000), "", "", -1)},
        ReadCase{"NegativeCountIsAbsent",
                 [](FocusedFieldTest& t) {
                   document(10, {4, 0})(t);
                   as(t).text()->setStringForRange({.answersUpToTheEnd = true});
                   as(t).text()->node()->setAttribute("AXNumberOfCharacters", ax::Value(std::int64_t{-3}));
                 },
                 windows(4, digits8(4), "", digits8(6, 4), -1)},
        ReadCase{"ZeroCountStaysZero",
                 [](FocusedFieldTest& t) {
                   document(10, {4, 0})(t);
                   as(t).text()->node()->setAttribute("AXNumberOfCharacters", ax::Value(std::int64_t{0}));
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = digits8(10);
                     f.cursorPosition = 4;
                     f.textBeforeCursor = digits8(4);
                     f.textAfterCursor = digits8(6, 4);
                     f.readMethod = "range";
                     f.totalCharacterCount = 0;
                   });
                 }},
        ReadCase{"CountAndSelectionUnreadable",
                 [](FocusedFieldTest& t) {
                   document(3000, {1000, 0})(t);
                   as(t).text()->node()->setAttributeError("AXNumberOfCharacters", ax::Error::CannotComplete);
                   as(t).text()->node()->setAttributeError("AXSelectedTextRange", ax::Error::CannotComplete);
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = digits8(3000);
                     f.textAfterCursor = digits8(3000);
                     f.readMethod = "range";
                     f.totalCharacterCount = -1;
                   });
                 }},
        ReadCase{"LargeFieldSelectionUnreadable",
                 [](FocusedFieldTest& t) {
                   document(20000, {10000, 0})(t);
                   as(t).text()->node()->setAttributeError("AXSelectedTextRange", ax::Error::Failure);
                 },
                 [] {
                   return with([](Fields& f) {
                     f.readMethod = "boundedRange";
                     f.totalCharacterCount = 20000;
                   });
                 }},
        ReadCase{"SelectionNotARangeIsNoFailedRead",
                 [](FocusedFieldTest& t) {
                   document(20000, {10000, 0})(t);
                   as(t).text()->node()->setAttribute("AXSelectedTextRange", ax::Value(u"10000"));
                 },
                 windows(0, "", "", digits8(2048), 20000)},
        ReadCase{"QuillBlankPlaceholder",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"Compose an epic\u2026");
                   as(t).text()->node()->setAttribute("AXDOMClassList",
                                                      ax::Value(ax::Value::Array{u"ql-editor", u"ql-blank"}));
                 },
                 [] {
                   return with([](Fields& f) {
                     f.readMethod = "range";
                     f.totalCharacterCount = 16;
                   });
                 }},
        ReadCase{"PlaceholderOnlyForAnEmptySelectionAtTheStart",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"Draft");
                   as(t).text()->setSelectedRange({5, 0});
                   as(t).text()->node()->setAttribute("AXDOMClassList", ax::Value(ax::Value::Array{u"ql-blank"}));
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "Draft";
                     f.cursorPosition = 5;
                     f.textBeforeCursor = "Draft";
                     f.readMethod = "range";
                     f.totalCharacterCount = 5;
                   });
                 }},
        ReadCase{"IsEmptyAmongTheFirstThreeChildElements",
                 [](FocusedFieldTest& t) {
                   auto& app = as(t).application();
                   auto& node = as(t).text()->node();
                   as(t).text()->setValue(u"Write something");
                   auto paragraph = app->makeElement(u"AXGroup");
                   paragraph->setAttribute("AXDOMClassList", ax::Value(ax::Value::Array{u"is-empty"}));
                   // Entries that are not elements do not count among the three.
                   ax::Value::Array children{u"text", app->makeElement(u"AXGroup")->element(), std::int64_t{1},
                                             app->makeElement(u"AXGroup")->element(), paragraph->element()};
                   node->setAttribute("AXChildren", ax::Value(children));
                 },
                 [] {
                   return with([](Fields& f) {
                     f.readMethod = "range";
                     f.totalCharacterCount = 15;
                   });
                 }},
        ReadCase{"IsEmptyOnTheFourthChildElementDoesNotCount",
                 [](FocusedFieldTest& t) {
                   auto& app = as(t).application();
                   as(t).text()->setValue(u"Real text");
                   auto paragraph = app->makeElement(u"AXGroup");
                   paragraph->setAttribute("AXDOMClassList", ax::Value(ax::Value::Array{u"is-empty"}));
                   ax::Value::Array children;
                   for (int i = 0; i < 3; ++i) children.emplace_back(app->makeElement(u"AXGroup")->element());
                   children.emplace_back(paragraph->element());
                   as(t).text()->node()->setAttribute("AXChildren", ax::Value(children));
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "Real text";
                     f.textAfterCursor = "Real text";
                     f.readMethod = "range";
                     f.totalCharacterCount = 9;
                   });
                 }},
        ReadCase{"SelectedTextOnlyWhenNoWindowReads",
                 [](FocusedFieldTest& t) {
                   document(20000, {10000, 5})(t);
                   as(t).text()->node()->setAttributeError("AXStringForRange", ax::Error::Failure);
                 },
                 [] {
                   return with([](Fields& f) {
                     f.cursorPosition = 10000;
                     f.selectedText = digits8(5, 10000);
                     f.readMethod = "selectedTextOnly";
                     f.totalCharacterCount = 20000;
                   });
                 }},
        ReadCase{"OnlyTheSelectionReadsStaysBounded",
                 [](FocusedFieldTest& t) {
                   document(20000, {10000, 5})(t);
                   as(t).text()->setStringForRange({.failsAbove = 5});
                 },
                 windows(10000, "", digits8(5, 10000), "", 20000)},
        // Faults of the reporting application.
        ReadCase{"LocationAtTheTopOfTheRangeInASmallField",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"Hello");
                   as(t).text()->setSelectedRange({kInt64Max, 0});
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "Hello";
                     f.cursorPosition = 5;
                     f.textBeforeCursor = "Hello";
                     f.readMethod = "range";
                     f.totalCharacterCount = 5;
                   });
                 }},
        ReadCase{"OverflowingSelectionReadsAsUnreadable",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"Hello");
                   as(t).text()->setSelectedRange({kInt64Max, 1});
                 },
                 [] {
                   return with([](Fields& f) {
                     f.text = "Hello";
                     f.textAfterCursor = "Hello";
                     f.readMethod = "range";
                     f.totalCharacterCount = 5;
                   });
                 }},
        ReadCase{"NegativeLengthInALargeFieldReadsAsUnreadable", document(20000, {10000, -4}),
                 [] {
                   return with([](Fields& f) {
                     f.readMethod = "boundedRange";
                     f.totalCharacterCount = 20000;
                   });
                 }},
        ReadCase{"LocationPastTheCountIsClampedToIt", document(20000, {kInt64Max, 0}),
                 windows(20000, digits8(2048, 17952), "", "", 20000)},
        ReadCase{"SelectionPastTheCountIsClampedToIt", document(20000, {19000, 1 << 20}),
                 windows(19000, digits8(2048, 16952), digits8(1000, 19000), "", 20000)},
        ReadCase{"SmallCountForAHugeValueStaysBounded",
                 [](FocusedFieldTest& t) {
                   document(1000000, {500000, 0})(t);
                   as(t).text()->node()->setAttribute("AXNumberOfCharacters", ax::Value(std::int64_t{10}));
                 },
                 windows(500000, digits8(2048, 497952), "", digits8(2048, 500000), 1000000)},
        ReadCase{"SecureSubroleOnAnyRole",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"secret");
                   as(t).text()->node()->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
                 },
                 [] { return with([](Fields&) {}); }},
        ReadCase{"SubroleThatTimesOutCountsAsSecure",
                 [](FocusedFieldTest& t) {
                   as(t).text()->setValue(u"secret");
                   as(t).text()->node()->setAttributeError("AXSubrole", ax::Error::CannotComplete);
                 },
                 [] { return with([](Fields&) {}); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct SelectedOnlyCase {
  const char* name;
  std::u16string selected;
  std::size_t keptUnits;
  bool truncated;
};

class SelectedTextOnlyTest : public FocusedFieldTest, public ::testing::WithParamInterface<SelectedOnlyCase> {};

TEST_P(SelectedTextOnlyTest, KeepsAtMost8192UnitsAtACharacterBoundary) {
  const SelectedOnlyCase& c = GetParam();
  field->setValue(digits(20000));
  field->setSelectedRange({100, 9000});
  field->node()->setAttribute("AXSelectedText", ax::Value(c.selected));
  field->node()->setAttributeError("AXStringForRange", ax::Error::Failure);
  const Fields fields = read();
  EXPECT_EQ(fields.readMethod, "selectedTextOnly");
  EXPECT_EQ(fields.selectedText, UnicodeText::toUTF8(c.selected.substr(0, c.keptUnits)));
  EXPECT_EQ(fields.selectionWasTruncated, c.truncated);
  EXPECT_EQ(fields.cursorPosition, 100);
}

std::u16string manyTimes(std::u16string_view piece, std::size_t times) {
  std::u16string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedTextOnlyTest,
    ::testing::Values(SelectedOnlyCase{"Short", u"picked", 6, false},
                      SelectedOnlyCase{"Exactly8192", digits(8192), 8192, false},
                      SelectedOnlyCase{"LongerIsCut", digits(9000), 8192, true},
                      // 8192 characters would be 16384 units.
                      SelectedOnlyCase{"EmojiCutBetweenPairs", manyTimes(u"\U0001F600", 9000), 8192, true},
                      SelectedOnlyCase{"OddUnitsKeepTheLastWholePair", u"x" + manyTimes(u"\U0001F600", 9000), 8191,
                                       true},
                      // One character of 20001 units: cut at a code point.
                      SelectedOnlyCase{"OneLetterWithTwentyThousandMarks", u"a" + manyTimes(u"\u0301", 20000), 8192,
                                       true},
                      SelectedOnlyCase{"CombiningMarksAfterAnEmoji", u"\U0001F600" + manyTimes(u"\u0301", 20000), 8192,
                                       true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusedFieldTest, NoFocusedElementStillReportsTheWindowsPage) {
  auto browser = launch(822, "com.apple.Safari");
  auto web = browser->accessibility();
  auto window = focusedWindow(web);
  auto page = child(web, window, u"AXWebArea");
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/inbox"}));
  Fields expected;
  expected.hostingAppBundleID = "com.apple.Safari";
  expected.browserURL = "https://example.com/inbox";
  expected.error = "No focused element.";
  EXPECT_EQ(FocusedFieldReader::readFocusedTextField(*browser->runningApplication()), expected);

  // A password field on the page: editable, its role and page, nothing else.
  auto password = child(web, page, u"AXTextField");
  password->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
  password->setAttribute("AXValue", ax::Value(u"hunter2"));
  web->setFocusedElement(password);
  expected.role = "AXTextField";
  expected.isEditable = true;
  expected.error.reset();
  EXPECT_EQ(FocusedFieldReader::readFocusedTextField(*browser->runningApplication()), expected);
}

TEST_F(FocusedFieldTest, WithoutAFrontmostApplicationTheAnswerIsQueued) {
  platform::sim::AppKitWorld::shared().setFrontmost(0);
  query(AccessibilitySupport::make());
  EXPECT_TRUE(answers.empty());
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  Fields expected;
  expected.error = "No frontmost application.";
  EXPECT_EQ(answers[0].fields, expected);
  EXPECT_TRUE(answers[0].onMain);
}

TEST_F(FocusedFieldTest, SlowReadIsLoggedWordForWord) {
  platform::testing::LogCapture log;
  field->setValue(u"Hello world");
  field->setSelectedRange({6, 5});
  query(AccessibilitySupport::make());
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(log.lines().empty());

  app->setCallCost(0.02);
  query(AccessibilitySupport::make());
  env.fastForwardBy(1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].fields.readMethod, "range");
  // Nine calls of 0.02 s: focus, role, subrole, settable, selection, count,
  // value and the two strings of the mapping.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[MacBridge] Slow focused-field read: app=com.example.notes, "
                                                  "method=range, totalChars=11, error=none, 180ms"});
}

class FieldWarmUpTest : public FocusedFieldTest {
 protected:
  FieldWarmUpTest() {
    chrome = launch(823, "com.google.Chrome");
    auto ax = chrome->accessibility();
    auto text = SimTextElement::make(*ax, u"AXTextField");
    text->setValue(u"query");
    text->setSelectedRange({5, 0});
    ax->root()->addChild(text->node());
    ax->setFocusedElement(text->node());
    chromeText = text;
    chrome->activate();
  }
  std::shared_ptr<platform::sim::SimApplication> chrome;
  std::shared_ptr<SimTextElement> chromeText;
};

TEST_F(FieldWarmUpTest, ApplicationWithItsTreeOffIsReadOnceMoreAfterTheWarmUp) {
  platform::testing::LogCapture log;
  chrome->accessibility()->setTreeOffUntilEnabled(0.8);
  const double start = env.now();
  query(AccessibilitySupport::make());
  env.fastForwardBy(0.79);
  EXPECT_TRUE(answers.empty());
  env.fastForwardBy(0.02);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NEAR(answers[0].at - start, 0.8, 1e-9);
  EXPECT_EQ(answers[0].fields.error, std::nullopt);
  EXPECT_EQ(answers[0].fields.textBeforeCursor, "query");
  EXPECT_EQ(answers[0].fields.readMethod, "range");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[MacBridge] Slow focused-field read: app=com.google.Chrome, "
                                                  "method=range, totalChars=5, error=none, 800ms"});
  // Both switches were set once.
  int writes = 0;
  for (const auto& record : platform::sim::AccessibilityWorld::shared().setRecords()) writes += record.pid == 823;
  EXPECT_EQ(writes, 2);
}

TEST_F(FieldWarmUpTest, ThereIsNoThirdRead) {
  platform::testing::LogCapture log;
  // Longer than the warm-up the reader waits for.
  chrome->accessibility()->setTreeOffUntilEnabled(5);
  query(AccessibilitySupport::make());
  env.fastForwardBy(0.9);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].fields.error, "No focused element.");
  const int calls = platform::sim::AccessibilityWorld::shared().callCount(823);
  env.fastForwardBy(10);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(platform::sim::AccessibilityWorld::shared().callCount(823), calls);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[MacBridge] Slow focused-field read: app=com.google.Chrome, "
                                                  "method=, totalChars=-1, error=No focused element., 800ms"});
}

TEST_F(FieldWarmUpTest, ApplicationAlreadyWarmAnswersItsErrorAtOnce) {
  auto support = AccessibilitySupport::make();
  chrome->accessibility()->setTreeOffUntilEnabled(0.8);
  query(support);
  env.fastForwardBy(1);
  ASSERT_EQ(answers.size(), 1u);
  // The user's tree is gone again (the application dropped it); enabling is
  // remembered, so the answer is the error, without waiting.
  chrome->accessibility()->setFocusedElement(nullptr);
  const double start = env.now();
  query(support);
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].fields.error, "No focused element.");
  EXPECT_EQ(answers[1].at, start);
}

}  // namespace
}  // namespace earlink
