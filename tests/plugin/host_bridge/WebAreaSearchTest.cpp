/*
 * Checks how WebAreaSearch finds a page's web area and its address in a simulated browser's
 * accessibility tree. Each test builds AXGroup, AXWebArea and other elements under the fixture's
 * focused window and sets AXURL values. It then calls webAreaAncestor (searching upward from an
 * element), findWebArea (searching downward from the window) or findBrowserURL through the url
 * helper. The cases pin each search limit by placing the page one step inside and one step outside
 * it: 25 elements upward, the first 20 children of a container, and 250 visited elements downward.
 * A last table shows that the bundle IDs given a browser address differ from those
 * AccessibilitySupport says need accessibility enabling.
 */
#include <gtest/gtest.h>

#include "plugin/host_bridge/AccessibilitySupport.h"
#include "plugin/host_bridge/WebAreaSearch.h"
#include "tests/plugin/host_bridge/ReadingFixture.h"

namespace earlink {
namespace {

namespace ax = platform::ax;

class WebAreaSearchTest : public ReadingTest {
 protected:
  // Every test runs against a simulated app with process ID 801 and Safari's bundle ID. url()
  // builds its application element from the same ID, so the two must stay in step.
  WebAreaSearchTest() {
    browser = launch(801, "com.apple.Safari");
    app = browser->accessibility();
    window = focusedWindow(app);
  }
  // A web area with an address, `depth` levels below `parent`, and the
  // element at the bottom.
  NodePtr chainBelow(const NodePtr& parent, int depth) {
    NodePtr node = parent;
    // Each pass hangs one new AXGroup under the last. Depth 0 returns parent itself, and depth 24
    // returns an element 24 levels down.
    for (int i = 0; i < depth; ++i) node = child(app, node, u"AXGroup");
    return node;
  }
  std::optional<std::string> url(const NodePtr& focused, const std::string& bundleID = "com.apple.Safari") {
    auto applicationElement = ax::UIElement::createApplication(801);
    // A null focused element is passed on as nullptr, which leaves only the search from the
    // application's focused window. The bundle ID defaults to Safari's, so most tests need not
    // give one.
    return WebAreaSearch::findBrowserURL(*applicationElement, focused ? focused->element() : nullptr, bundleID);
  }

  std::shared_ptr<platform::sim::SimApplication> browser;
  std::shared_ptr<platform::sim::AXApplication> app;
  NodePtr window;
};

TEST_F(WebAreaSearchTest, UpwardSearchCountsTheElementItselfAmongTwentyFive) {
  auto page = child(app, window, u"AXWebArea");
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/a"}));
  // 24 levels below the page: the page is the 25th element looked at.
  auto reachable = chainBelow(page, 24);
  // Counting from reachable: it is element 1, the 23 groups above it are 2 to 24, and the page is
  // 25, the last element the upward search looks at.
  auto webArea = WebAreaSearch::webAreaAncestor(reachable->element());
  ASSERT_TRUE(webArea);
  EXPECT_TRUE(ax::UIElement::isEqual(webArea, page->element()));
  // An element that is itself a web area is returned as its own ancestor.
  EXPECT_TRUE(ax::UIElement::isEqual(WebAreaSearch::webAreaAncestor(page->element()), page->element()));
  // One more level and the page is the 26th.
  EXPECT_FALSE(WebAreaSearch::webAreaAncestor(child(app, reachable, u"AXGroup")->element()));
}

TEST_F(WebAreaSearchTest, FocusThirtyLevelsDeepStillGetsTheURLFromTheWindow) {
  auto page = child(app, window, u"AXWebArea");
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/deep"}));
  auto deep = chainBelow(page, 30);
  // Thirty levels is past the upward limit, so the address can only come from the downward search
  // of the focused window.
  EXPECT_FALSE(WebAreaSearch::webAreaAncestor(deep->element()));
  EXPECT_EQ(url(deep), "https://example.com/deep");
  // Without a window to search, nothing.
  app->root()->removeAttribute("AXFocusedWindow");
  EXPECT_EQ(url(deep), std::nullopt);
}

TEST_F(WebAreaSearchTest, WebAreaAncestorWithoutAddressFallsThroughToTheWindow) {
  auto page = child(app, window, u"AXWebArea");
  auto frame = child(app, page, u"AXWebArea");  // an inner frame without an address
  auto field = child(app, frame, u"AXTextField");
  // Neither the frame nor the page has an address yet, so no URL is returned.
  EXPECT_EQ(url(field), std::nullopt);
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/top"}));
  EXPECT_EQ(url(field), "https://example.com/top");
  // The frame's own address wins once it has one; a plain string counts too.
  frame->setAttribute("AXURL", ax::Value(u"https://example.com/frame"));
  EXPECT_EQ(url(field), "https://example.com/frame");
  // Any other kind of value is no address.
  frame->setAttribute("AXURL", ax::Value(std::int64_t{5}));
  EXPECT_EQ(url(field), "https://example.com/top");
}

// One row of the sibling table: how many element children and how many plain-string children come
// before the page in the container, and whether the page should still be found.
struct SiblingCase {
  const char* name;
  int elementsBefore;
  int nonElementsBefore;
  bool found;
};

class WebAreaBehindSiblingsTest : public WebAreaSearchTest, public ::testing::WithParamInterface<SiblingCase> {};

TEST_P(WebAreaBehindSiblingsTest, OnlyTheFirstTwentyChildrenAreLookedAt) {
  const SiblingCase& c = GetParam();
  auto container = child(app, window, u"AXGroup");
  ax::Value::Array children;
  for (int i = 0; i < c.elementsBefore; ++i) children.emplace_back(app->makeElement(u"AXButton")->element());
  for (int i = 0; i < c.nonElementsBefore; ++i) children.emplace_back(u"not an element");
  auto page = app->makeElement(u"AXWebArea");
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/"}));
  children.emplace_back(page->element());
  // AXChildren is set as a raw value array so that strings can sit among the elements and take up
  // child slots.
  container->setAttribute("AXChildren", ax::Value(children));
  auto found = WebAreaSearch::findWebArea(window->element());
  EXPECT_EQ(found != nullptr, c.found);
  // With no focused element, url() can only succeed through the same window search, so its result
  // must agree with findWebArea.
  EXPECT_EQ(url(nullptr).has_value(), c.found);
}

// Traced: 19 buttons put the page 20th, so it is found; 20 buttons put it 21st, so it is not. 10
// buttons and 10 strings also put it 21st, which shows that non-elements count. 10 buttons and 9
// strings put it 20th again.
INSTANTIATE_TEST_SUITE_P(Cases, WebAreaBehindSiblingsTest,
                         ::testing::Values(SiblingCase{"TwentiethChild", 19, 0, true},
                                           SiblingCase{"TwentyFirstChild", 20, 0, false},
                                           SiblingCase{"NonElementsUseUpSlots", 10, 10, false},
                                           SiblingCase{"FewNonElements", 10, 9, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebAreaSearchTest, DownwardSearchVisitsAtMostTwoHundredFiftyElements) {
  // A chain of groups with the page at a given depth: the root is visit 1.
  auto bottom = chainBelow(window, 248);  // visits: window + 248 groups = 249
  // The page is the 250th element visited, the last one the downward search allows.
  auto page = child(app, bottom, u"AXWebArea");
  EXPECT_TRUE(WebAreaSearch::findWebArea(window->element()));
  auto deeper = app->makeElement(u"AXWebArea");
  auto window2 = app->makeElement(u"AXWindow");
  auto bottom2 = window2;
  // window2 stands alone: itself plus 249 groups makes 250 visits, so deeper would be the 251st
  // and is not reached.
  for (int i = 0; i < 249; ++i) bottom2 = child(app, bottom2, u"AXGroup");
  bottom2->addChild(deeper);
  EXPECT_FALSE(WebAreaSearch::findWebArea(window2->element()));
  (void)page;
}

// browserURL says whether findBrowserURL gives an address for the bundle ID. needsEnabling is
// AccessibilitySupport's answer for an app with that ID.
struct ListCase {
  const char* bundleID;
  bool browserURL;
  bool needsEnabling;
};

class BrowserListsTest : public WebAreaSearchTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(BrowserListsTest, TheTwoListsDiffer) {
  const ListCase& c = GetParam();
  auto page = child(app, window, u"AXWebArea");
  page->setAttribute("AXURL", ax::Value(ax::Url{"https://example.com/"}));
  auto field = child(app, page, u"AXTextField");
  EXPECT_EQ(url(field, c.bundleID).has_value(), c.browserURL);
  auto running = platform::RunningApplication::make(900, std::string(c.bundleID), std::nullopt, "x");
  EXPECT_EQ(AccessibilitySupport::make()->needsAccessibilityEnabling(*running), c.needsEnabling);
}

// Each row checks both lists for one ID. The first and fifth IDs get an address without enabling,
// the third and fourth get both, the second only needs enabling, and the last gets neither.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserListsTest,
                         ::testing::Values(ListCase{"com.apple.Safari", true, false},
                                           ListCase{"org.mozilla.foo", false, true},
                                           ListCase{"org.mozilla.firefox", true, true},
                                           ListCase{"com.google.Chrome.canary", true, true},
                                           ListCase{"com.duckduckgo.macos.browser", true, false},
                                           ListCase{"com.tinyspeck.slackmacgap", false, false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore: com.apple.Safari becomes
                           // com_apple_Safari.
                           std::string name = info.param.bundleID;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace earlink
