/*
 * Exercises VisibleTextCollector against a simulated accessibility tree of the frontmost app.
 * walkVisibleText is a synchronous breadth-first walk that returns trimmed, de-duplicated texts.
 * beginVisibleTextCollection answers through a callback and may set AXManualAccessibility on the
 * app, walk again after 0.4 s and choose between the two walks. The fixture launches and activates
 * a mail app and keeps its focused window. The labelled and labels helpers build titled elements,
 * and collect records each answer with the virtual time and whether it arrived on the main thread.
 * The tests pin the walk's limits on text length, skipped roles, children per element, queue size,
 * visits and time, and then how the retry is chosen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"
#include "plugin/host_bridge/VisibleTextCollector.h"
#include "plugin/text/UnicodeText.h"
#include "tests/plugin/host_bridge/ReadingFixture.h"

namespace earlink {
namespace {

namespace ax = platform::ax;
using Lines = std::vector<std::string>;

std::u16string u16(const std::string& text) { return UnicodeText::toUTF16(text); }

class VisibleTextTest : public ReadingTest {
 protected:
  // manualAccessibilityWrites filters by this pid to count the writes made to the mail app.
  static constexpr int kPID = 831;

  VisibleTextTest() {
    front = launch(kPID, "com.example.mail");
    app = front->accessibility();
    window = focusedWindow(app);
    front->activate();
  }
  NodePtr labelled(const NodePtr& parent, const std::u16string& role, const std::string& title) {
    return labelledIn(app, parent, role, title);
  }
  // This version takes the owning tree, so browser apps can be built too. A null parent leaves the
  // node detached, ready to be placed in a hand-made AXChildren array.
  static NodePtr labelledIn(const std::shared_ptr<platform::sim::AXApplication>& owner, const NodePtr& parent,
                            const std::u16string& role, const std::string& title) {
    auto node = owner->makeElement(role);
    node->setAttribute("AXTitle", ax::Value(u16(title)));
    if (parent) parent->addChild(node);
    return node;
  }
  // `count` labelled static texts "<prefix>0", "<prefix>1", ... under `parent`.
  void labels(const NodePtr& parent, int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) labelled(parent, u"AXStaticText", prefix + std::to_string(i));
  }
  // The range is half-open, so numbered("x", 0, 3) gives x0, x1 and x2.
  static Lines numbered(const std::string& prefix, int from, int to) {
    Lines lines;
    for (int i = from; i < to; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
  }
  Lines walk(const NodePtr& root) { return VisibleTextCollector::walkVisibleText(root->element()); }
  void collect() {
    VisibleTextCollector::beginVisibleTextCollection([this](Lines lines) {
      // Each answer records its lines, the virtual time and whether it ran on the main thread.
      // Later checks use the time for the retry delay.
      answers.push_back({std::move(lines), env.now(), platform::Thread::isMainThread()});
    });
  }
  static int manualAccessibilityWrites(int pid) {
    int writes = 0;
    for (const auto& record : platform::sim::AccessibilityWorld::shared().setRecords()) {
      if (record.pid != pid) continue;
      // Every set call to this pid must be AXManualAccessibility = true, so any other write fails
      // the test as well as being counted.
      EXPECT_EQ(record.attribute, "AXManualAccessibility");
      EXPECT_EQ(record.value, ax::Value(true));
      ++writes;
    }
    return writes;
  }
  struct Answer {
    Lines lines;
    double at;
    bool onMain;
  };

  std::shared_ptr<platform::sim::SimApplication> front;
  std::shared_ptr<platform::sim::AXApplication> app;
  NodePtr window;
  std::vector<Answer> answers;
};

TEST_F(VisibleTextTest, TextsAreTrimmedAndEachKeptOnceAtItsFirstPlaceBreadthFirst) {
  window->setAttribute("AXTitle", ax::Value(u"Inbox \u2014 Mail"));
  auto list = child(app, window, u"AXList");
  labelled(child(app, list, u"AXGroup"), u"AXStaticText", "Inbox");
  auto row = child(app, window, u"AXRow");
  row->setAttribute("AXTitle", ax::Value(u"  Inbox\n"));
  row->setAttribute("AXValue", ax::Value(u"\u00a0Re: lunch\u2003"));
  row->setAttribute("AXDescription", ax::Value(u"\t\r\n"));
  auto other = child(app, window, u"AXButton");
  other->setAttribute("AXValue", ax::Value(std::int64_t{3}));
  other->setAttribute("AXDescription", ax::Value(u"Re: lunch"));
  other->setAttribute("AXTitle", ax::Value(u"Archive"));
  // Breadth-first, the row's trimmed title gives "Inbox" at depth 1, so the static text's Inbox
  // three levels down is the duplicate that is dropped. A description that trims to nothing is
  // skipped. The button's integer value is ignored and its repeated "Re: lunch" is dropped.
  EXPECT_EQ(walk(window), (Lines{"Inbox \u2014 Mail", "Inbox", "Re: lunch", "Archive"}));
}

TEST_F(VisibleTextTest, TextsOfMoreThan120CharactersAreLeftOut) {
  std::string emoji120;
  for (int i = 0; i < 120; ++i) emoji120 += "\U0001F600";  // 240 units, 120 characters
  std::string accented120;
  for (int i = 0; i < 120; ++i) accented120 += "e\u0301";  // 240 units, 120 characters
  labelled(window, u"AXStaticText", std::string(120, 'a'));
  labelled(window, u"AXStaticText", std::string(121, 'b'));
  labelled(window, u"AXStaticText", emoji120);
  labelled(window, u"AXStaticText", emoji120 + "!");
  labelled(window, u"AXStaticText", accented120);
  labelled(window, u"AXStaticText", "  " + std::string(120, 'c') + "\n ");
  // The limit counts characters after trimming: 120 emoji or 120 accented letters pass at 240
  // UTF-16 units. Any 121st character drops the text, and padding around 120 c's does not count.
  EXPECT_EQ(walk(window), (Lines{std::string(120, 'a'), emoji120, accented120, std::string(120, 'c')}));
}

TEST_F(VisibleTextTest, SkippedRolesImagesAndSecureFields) {
  auto toolbar = labelled(window, u"AXToolbar", "Toolbar");
  labelled(toolbar, u"AXButton", "Reply");
  auto menuBar = labelled(window, u"AXMenuBar", "Menu bar");
  labelled(menuBar, u"AXMenuBarItem", "File");
  auto menu = labelled(window, u"AXMenu", "Menu");
  labelled(menu, u"AXMenuItem", "Copy");
  auto image = labelled(window, u"AXImage", "logo.png");
  image->setAttribute("AXDescription", ax::Value(u"Company logo"));
  labelled(image, u"AXStaticText", "Caption under the image");
  auto password = child(app, window, u"AXTextField");
  password->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
  password->setAttribute("AXValue", ax::Value(u"hunter2"));
  // Secure whatever its role, and nothing inside it is read either.
  auto pin = child(app, window, u"AXGroup");
  pin->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
  pin->setAttribute("AXValue", ax::Value(u"4321"));
  labelled(pin, u"AXStaticText", "4321 again");
  // A subrole that cannot be read is no proof the field is harmless.
  auto slow = child(app, window, u"AXTextField");
  slow->setAttributeError("AXSubrole", ax::Error::CannotComplete);
  slow->setAttribute("AXValue", ax::Value(u"maybe a secret"));
  // An element without a subrole, or with another one, is read as usual.
  auto plain = child(app, window, u"AXTextField");
  plain->setAttribute("AXValue", ax::Value(u"To: ana@example.com"));
  auto search = child(app, window, u"AXTextField");
  search->setAttribute("AXSubrole", ax::Value(u"AXSearchField"));
  search->setAttribute("AXValue", ax::Value(u"invoices"));
  // The caption lies one level deeper than the fields.
  EXPECT_EQ(walk(window), (Lines{"To: ana@example.com", "invoices", "Caption under the image"}));
}

struct LimitCase {
  const char* name;
  int toolbars;
  bool labelReached;
};

class VisitLimitTest : public VisibleTextTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(VisitLimitTest, SkippedElementsCountAsVisited) {
  // The root, 25 groups, then the toolbars, 100 to a group, then the label.
  auto root = app->makeElement(u"AXGroup");
  std::vector<NodePtr> groups;
  for (int g = 0; g < 25; ++g) groups.push_back(child(app, root, u"AXGroup"));
  // Toolbar i goes into group i / 100, so group 24 holds the last 73 or 74 toolbars, and the label
  // is added after them.
  for (int i = 0; i < GetParam().toolbars; ++i) child(app, groups[static_cast<std::size_t>(i / 100)], u"AXToolbar");
  labelled(groups.back(), u"AXStaticText", "the last element");
  EXPECT_EQ(walk(root), GetParam().labelReached ? Lines{"the last element"} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, VisitLimitTest,
                         ::testing::Values(LimitCase{"Visit2500", 2473, true}, LimitCase{"Visit2501", 2474, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisibleTextTest, TheFirst100ChildrenOfEachElement) {
  labels(window, 100, "kept ");
  labelled(window, u"AXStaticText", "the 101st child");
  // Entries that are not elements still take their places.
  auto group = child(app, window, u"AXGroup");
  ax::Value::Array entries(99, ax::Value(u"not an element"));
  entries.emplace_back(labelledIn(app, nullptr, u"AXStaticText", "100th entry")->element());
  entries.emplace_back(labelledIn(app, nullptr, u"AXStaticText", "101st entry")->element());
  group->setAttribute("AXChildren", ax::Value(entries));
  Lines expected = numbered("kept ", 0, 100);
  // The 101st label and the group, which is the 102nd child, both fall outside the first 100
  // children, so only kept 0 to 99 are read.
  EXPECT_EQ(walk(window), expected);
  window->setAttribute("AXChildren", ax::Value(ax::Value::Array{group->element()}));
  // The 99 non-element entries fill slots 1 to 99, so only the entry at slot 100 is read.
  EXPECT_EQ(walk(window), Lines{"100th entry"});
}

TEST_F(VisibleTextTest, NoChildrenAreQueuedWhileMoreThan4999Wait) {
  // 100 children, each with 100 children of its own. After the k-th child
  // 99·k elements wait, so children 1-50 queue theirs and 51-100 do not.
  // Children 50-100 live in a second process, whose calls can be counted:
  // five reads each, plus the child list of child 50 alone.
  auto other = platform::sim::AccessibilityWorld::shared().addApplication(832);
  auto root = app->makeElement(u"AXGroup");
  ax::Value::Array children;
  for (int k = 1; k <= 100; ++k) {
    // Children from 50 onward are owned by pid 832, so only their calls show up in callCount(832).
    auto owner = k >= 50 ? other : app;
    auto node = owner->makeElement(u"AXGroup");
    ax::Value::Array grandchildren;
    // The grandchildren belong to the first app, so any reads on them do not change the count for
    // 832.
    for (int j = 0; j < 100; ++j) grandchildren.emplace_back(app->makeElement(u"AXGroup")->element());
    node->setAttribute("AXChildren", ax::Value(grandchildren));
    children.emplace_back(node->element());
  }
  root->setAttribute("AXChildren", ax::Value(children));
  walk(root);
  EXPECT_EQ(platform::sim::AccessibilityWorld::shared().callCount(832), 51 * 5 + 1);
}

TEST_F(VisibleTextTest, WalkStopsAtItsDeadlineOnTheVirtualClock) {
  // Six calls an element (role, subrole, three texts, children) of 0.01 s:
  // elements start every 0.06 s and the 14th starts at 0.78 s, the last
  // before the 0.8 s deadline.
  labels(window, 100, "item ");
  app->setCallCost(0.01);
  const double start = env.now();
  Lines lines = walk(window);
  EXPECT_EQ(lines, numbered("item ", 0, 13));
  // The window itself is the first element, so 14 elements are the window plus item 0 to item 12.
  // The one begun at 0.78 s still finishes, giving 14 × 0.06 = 0.84 s.
  EXPECT_NEAR(env.now() - start, 0.84, 1e-9);
}

TEST_F(VisibleTextTest, AWindowOfLongTextsAnswersNothingAfterOneRetry) {
  // Each 200-character text is over the 120 limit, so the first walk finds nothing and the
  // collector retries.
  for (int i = 0; i < 6; ++i) labelled(window, u"AXStaticText", std::string(200, static_cast<char>('a' + i)));
  const double start = env.now();
  collect();
  EXPECT_TRUE(answers.empty());
  env.fastForwardBy(0.39);
  // Nothing arrives before the retry at 0.4 s.
  EXPECT_TRUE(answers.empty());
  env.fastForwardBy(0.02);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].lines, Lines{});
  EXPECT_NEAR(answers[0].at - start, 0.4, 1e-9);
  EXPECT_TRUE(answers[0].onMain);
  // The empty answer comes once, on the main thread, after exactly one AXManualAccessibility
  // write, and no second retry follows.
  EXPECT_EQ(manualAccessibilityWrites(kPID), 1);
  env.fastForwardBy(5);
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(VisibleTextTest, EnoughLinesAnswerAtOnceWithoutTheRetry) {
  labels(window, 5, "label ");
  collect();
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].lines, numbered("label ", 0, 5));
  // Five lines are enough for this app, so there is neither a retry nor a write. The Notes cases
  // with 4 lines do retry.
  EXPECT_EQ(manualAccessibilityWrites(kPID), 0);
}

TEST_F(VisibleTextTest, WithoutAFrontmostApplicationTheEmptyListIsQueued) {
  platform::sim::AppKitWorld::shared().setFrontmost(0);
  collect();
  // Even with no app to walk, the empty answer is queued rather than given inside collect.
  EXPECT_TRUE(answers.empty());
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].lines, Lines{});
}

struct RetryCase {
  const char* name;
  const char* bundleID;
  int firstLines;
  // What the window holds for the second walk; a page that appears counts
  // as a web area start.
  int secondLines;
  bool secondAtWebArea;
  Lines expected;
};

// The cases show how the answer is chosen. More lines win and a tie keeps the first walk. For a
// browser bundle, a web area found on the retry wins whatever its size, even when empty. A browser
// without a page retries despite 6 lines and keeps the first walk when the second finds fewer.
class RetryChoiceTest : public VisibleTextTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryChoiceTest, ChoosesBetweenTheWalks) {
  const RetryCase& c = GetParam();
  auto browser = launch(841, c.bundleID);
  auto tree = browser->accessibility();
  auto browserWindow = focusedWindow(tree);
  for (int i = 0; i < c.firstLines; ++i) labelledIn(tree, browserWindow, u"AXStaticText", "first " + std::to_string(i));
  browser->activate();
  collect();
  env.runUntilIdle();
  // No answer yet shows that the retry is pending, so the content changed below is what the second
  // walk sees.
  ASSERT_TRUE(answers.empty());
  // The application built its tree when asked.
  browserWindow->setAttribute("AXChildren", ax::Value(ax::Value::Array{}));
  // The holder is either a web area added to the window or the window itself.
  auto holder = c.secondAtWebArea ? labelledIn(tree, browserWindow, u"AXWebArea", "") : browserWindow;
  for (int i = 0; i < c.secondLines; ++i) labelledIn(tree, holder, u"AXStaticText", "second " + std::to_string(i));
  env.fastForwardBy(0.4);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].lines, c.expected);
  EXPECT_EQ(manualAccessibilityWrites(841), 1);
}

Lines firstAndSecond(int first, int second) {
  Lines lines;
  for (int i = 0; i < first; ++i) lines.push_back("first " + std::to_string(i));
  for (int i = 0; i < second; ++i) lines.push_back("second " + std::to_string(i));
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryChoiceTest,
    ::testing::Values(RetryCase{"FourBeatThree", "com.example.notes", 4, 3, false, firstAndSecond(4, 0)},
                      RetryCase{"TieKeepsTheFirst", "com.example.notes", 4, 4, false, firstAndSecond(4, 0)},
                      RetryCase{"MoreLinesWin", "com.example.notes", 4, 5, false, firstAndSecond(0, 5)},
                      RetryCase{"BrowserWithoutPageRetriesDespiteItsLines", "com.google.Chrome", 6, 5, false,
                                firstAndSecond(6, 0)},
                      RetryCase{"PageWinsWhateverItsSize", "com.google.Chrome", 6, 1, true, firstAndSecond(0, 1)},
                      RetryCase{"EmptyPageStillWins", "com.apple.Safari", 9, 0, true, Lines{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisibleTextTest, BrowserWalksFromThePageAndAsksOnEveryCollectionThatNeedsIt) {
  auto browser = launch(851, "com.google.Chrome");
  auto tree = browser->accessibility();
  auto browserWindow = focusedWindow(tree);
  auto tabs = labelledIn(tree, browserWindow, u"AXTabGroup", "Tabs");
  labelledIn(tree, tabs, u"AXRadioButton", "Inbox (3) - Mail");
  auto addressBar = child(tree, browserWindow, u"AXTextField");
  addressBar->setAttribute("AXValue", ax::Value(u"mail.example.com"));
  auto page = labelledIn(tree, browserWindow, u"AXWebArea", "Inbox");
  for (int i = 0; i < 5; ++i) labelledIn(tree, page, u"AXStaticText", "message " + std::to_string(i));
  auto reply = child(tree, page, u"AXTextArea");
  browser->activate();

  // Focus inside the page: the walk starts at its web area.
  tree->setFocusedElement(reply);
  collect();
  env.runUntilIdle();
  // Focus in the address bar: the page found in the window.
  tree->setFocusedElement(addressBar);
  collect();
  env.runUntilIdle();
  ASSERT_EQ(answers.size(), 2u);
  const Lines page6 = {"Inbox", "message 0", "message 1", "message 2", "message 3", "message 4"};
  EXPECT_EQ(answers[0].lines, page6);
  EXPECT_EQ(answers[1].lines, page6);
  // Finding a page meant no retry, so nothing was written.
  EXPECT_EQ(manualAccessibilityWrites(851), 0);

  // A page that no longer shows: each collection asks again.
  browserWindow->setAttribute("AXChildren", ax::Value(ax::Value::Array{tabs->element(), addressBar->element()}));
  tree->setFocusedElement(addressBar);
  collect();
  // Each wait of 0.5 s passes the 0.4 s retry, so each collection answers before the next begins,
  // and each writes the flag again.
  env.fastForwardBy(0.5);
  collect();
  env.fastForwardBy(0.5);
  ASSERT_EQ(answers.size(), 4u);
  // Without a page, the window walk gives the tab group's title and the address bar value at depth
  // 1, then the tab's title at depth 2.
  EXPECT_EQ(answers[3].lines, (Lines{"Tabs", "mail.example.com", "Inbox (3) - Mail"}));
  EXPECT_EQ(manualAccessibilityWrites(851), 2);
}

}  // namespace
}  // namespace earlink
