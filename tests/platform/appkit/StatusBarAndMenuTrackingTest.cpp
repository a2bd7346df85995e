/*
 * Tests menus, menu tracking, the system status bar, window ordering and screen choice, and
 * animated window alpha in the simulated window world. A recorder object is registered as a
 * runtime class so it can act as both menu delegate and action target, and it logs every message
 * it receives. MenuTracking opens menus, which calls the delegate first and then renders the items
 * as text lines. It also chooses items and clicks status items. The fixture resets the window,
 * screen and status-bar singletons so that item positions and window lists start the same way in
 * every test. The animation tests move the virtual clock forward to watch presented values and
 * group completion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

using sim::MenuTracking;

// A delegate and target that records what it is sent.
class MenuRecorder : public runtime::Object {
 public:
  // Each call registers a new class under a unique name, so a class is never registered twice
  // across fixtures. Both implementations cast self to MenuRecorder, so they are only valid on
  // instances built with the returned class. Each method's type encoding is taken from the
  // signature it implements.
  static std::shared_ptr<runtime::Class> makeClass() {
    return runtime::registerClass({
        .name = testing::uniqueClassName("MenuRecorder"),
        .superclass = runtime::rootClass(),
        .methods = {{"menuNeedsUpdate:", kMenuNeedsUpdate.implementation([](runtime::Object& self, runtime::Id menu) {
                       auto& recorder = static_cast<MenuRecorder&>(self);
                       recorder.calls.push_back("update");
                       if (recorder.onUpdate) recorder.onUpdate(std::static_pointer_cast<Menu>(menu));
                     }),
                     std::string(kMenuNeedsUpdate.typeEncoding())},
                    {"pick:", actionSelector("pick:").implementation([](runtime::Object& self, runtime::Id sender) {
                       auto item = std::static_pointer_cast<MenuItem>(sender);
                       static_cast<MenuRecorder&>(self).calls.push_back("pick " + item->title());
                     }),
                     std::string(kActionTypeEncoding)}},
    });
  }
  explicit MenuRecorder(std::shared_ptr<runtime::Class> cls) : Object(std::move(cls)) {}
  std::vector<std::string> calls;
  // Lets a test rebuild the menu's items when the delegate is asked for an update.
  std::function<void(std::shared_ptr<Menu>)> onUpdate;
};

class StatusBarAndMenuTrackingTest : public ::testing::Test {
 protected:
  StatusBarAndMenuTrackingTest() {
    sim::WindowWorld::reset();
    sim::ScreenWorld::shared().reset();
    StatusBar::system().reset();
  }
  ~StatusBarAndMenuTrackingTest() override {
    StatusBar::system().reset();
    sim::WindowWorld::reset();
  }
  testing::Environment env;
  // A fresh recorder and class are made for every test.
  std::shared_ptr<MenuRecorder> recorder = std::make_shared<MenuRecorder>(MenuRecorder::makeClass());
};

TEST_F(StatusBarAndMenuTrackingTest, OpeningAsksTheDelegateFirstAndShowsItemsAsTheUserSeesThem) {
  auto menu = Menu::make();
  menu->setDelegate(recorder);
  recorder->onUpdate = [](std::shared_ptr<Menu> m) {
    // Clearing first means every open rebuilds the same four items instead of adding more.
    m->removeAllItems();
    auto checked = MenuItem::make("Checked", "pick:");
    checked->setState(ControlStateValue::On);
    checked->setIndentationLevel(1);
    m->addItem(checked);
    auto mixed = MenuItem::make("Mixed");
    mixed->setState(ControlStateValue::Mixed);
    mixed->setEnabled(false);
    m->addItem(mixed);
    m->addItem(MenuItem::separator());
    auto fancy = MenuItem::make("plain");
    fancy->setAttributedTitle(AttributedString("Fancy", {}));
    fancy->setSubmenu(Menu::make());
    m->addItem(fancy);
  };
  // Rendering shows two spaces per indentation level, a check mark for On, a dash for Mixed,
  // "(disabled)" for disabled items and "-----" for separators. The attributed title takes the
  // place of the plain one, and a submenu adds " >".
  EXPECT_EQ(MenuTracking::open(menu), (std::vector<std::string>{"  ✓ Checked", "- Mixed (disabled)", "-----", "Fancy >"}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"update"}));
  EXPECT_EQ(menu->items().size(), 4u);
  MenuTracking::open(menu);
  // The second open runs the update again, but the count stays at four because the items were
  // cleared first.
  EXPECT_EQ(menu->items().size(), 4u);
}

TEST_F(StatusBarAndMenuTrackingTest, ChoosingSendsTheActionWithTheItemUnlessDisabledOrTargetGone) {
  auto item = MenuItem::make("Go", "pick:");
  item->setTarget(recorder);
  item->setTag(7);
  item->setRepresentedObject("payload");
  EXPECT_TRUE(MenuTracking::choose(item));
  item->setEnabled(false);
  // A disabled item sends nothing, so only the first choose appears in the log.
  EXPECT_FALSE(MenuTracking::choose(item));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pick Go"}));
  EXPECT_EQ(item->tag(), 7);
  EXPECT_EQ(item->representedObject(), "payload");

  auto menu = Menu::make();
  menu->setDelegate(recorder);
  std::weak_ptr<MenuRecorder> weak = recorder;
  recorder.reset();
  EXPECT_EQ(weak.lock(), nullptr);
  // Both the menu's delegate and the item's target are held weakly, so they read as nullptr once
  // the recorder is destroyed.
  EXPECT_EQ(menu->delegate(), nullptr);
  item->setEnabled(true);
  EXPECT_EQ(item->target(), nullptr);
  // Opening with a delegate that is gone must not fail, since there is nobody left to ask for an
  // update.
  MenuTracking::open(menu);
}

TEST_F(StatusBarAndMenuTrackingTest, IndentationIsKeptWithinItsRange) {
  auto item = MenuItem::make("x");
  item->setIndentationLevel(-3);
  EXPECT_EQ(item->indentationLevel(), 0);
  item->setIndentationLevel(40);
  EXPECT_EQ(item->indentationLevel(), 15);
}

TEST_F(StatusBarAndMenuTrackingTest, VariableLengthItemFollowsItsImageAndSitsOutsideTheWindowList) {
  auto& bar = StatusBar::system();
  EXPECT_EQ(bar.thickness(), 24);
  auto item = bar.statusItemWithLength(kVariableStatusItemLength);
  ASSERT_TRUE(item->button());
  auto window = std::dynamic_pointer_cast<Window>(item->button()->window());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->contentView(), item->button());
  // The status item's window never shows up in the application's window list.
  for (const auto& listed : Application::shared()->windows()) EXPECT_NE(listed, window);
  EXPECT_EQ(window->frame().height(), 24);
  // 24 points tall and flush with the top of the default 900-point screen.
  EXPECT_EQ(window->frame().maxY(), 900);

  item->button()->setImage(Image::withSize(Size{17.5, 20}));
  // The 17.5-point image width is rounded up to 18, and 8 points of padding are added, giving 26.
  EXPECT_EQ(window->frame().width(), 18 + 8);
  EXPECT_EQ(item->button()->bounds().size, (Size{26, 24}));
  // The first item sits 8 points in from the right edge of the screen.
  EXPECT_EQ(window->frame().maxX(), 1440 - 8);

  auto second = bar.statusItemWithLength(30);
  auto secondWindow = std::dynamic_pointer_cast<Window>(second->button()->window());
  // Each item is placed to the left of the previous one: 1440 − 8 − 26 − 8 = 1398.
  EXPECT_EQ(secondWindow->frame().maxX(), 1440 - 8 - 26 - 8);

  bar.removeStatusItem(item);
  EXPECT_FALSE(item->isInStatusBar());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(bar.items(), (std::vector<std::shared_ptr<StatusItem>>{second}));
  // Removing an item hides its window and moves the remaining items right to fill the gap.
  EXPECT_EQ(secondWindow->frame().maxX(), 1440 - 8);
}

TEST_F(StatusBarAndMenuTrackingTest, ItemMayComeWithoutAButton) {
  // With buttons turned off, an item has only its menu, and clicking it opens that menu.
  StatusBar::system().setGivesButtons(false);
  auto item = StatusBar::system().statusItemWithLength(kVariableStatusItemLength);
  EXPECT_EQ(item->button(), nullptr);
  auto menu = Menu::make();
  menu->addItem(MenuItem::make("Only"));
  item->setMenu(menu);
  EXPECT_EQ(MenuTracking::clickStatusItem(*item), (std::vector<std::string>{"Only"}));
}

TEST_F(StatusBarAndMenuTrackingTest, WindowContentLevelAndFrontOrder) {
  auto a = Window::make(Rect::make(0, 0, 100, 50), kWindowStyleMaskBorderless);
  auto b = Window::make(Rect::make(0, 0, 100, 50), kWindowStyleMaskBorderless);
  auto content = View::make();
  a->setContentView(content);
  EXPECT_EQ(content->frame(), Rect::make(0, 0, 100, 50));
  EXPECT_EQ(content->window(), a);
  a->setFrame(Rect::make(10, 10, 200, 80), true);
  // The content view is resized to the window's new size while staying at origin (0, 0).
  EXPECT_EQ(content->frame(), Rect::make(0, 0, 200, 80));
  // Passing true to setFrame displays at once, so no redraw is left pending.
  EXPECT_FALSE(content->needsDisplay());
  a->setLevel(1000);
  EXPECT_EQ(a->level(), 1000);

  b->orderFrontRegardless();
  a->orderFrontRegardless();
  EXPECT_TRUE(a->isVisible());
  EXPECT_GT(a->frontOrder(), b->frontOrder());
  b->orderFront(nullptr);
  // orderFront(nullptr) also raises a window above the one that was ordered front before it.
  EXPECT_GT(b->frontOrder(), a->frontOrder());
}

TEST_F(StatusBarAndMenuTrackingTest, WindowScreenIsTheOneHoldingMostOfIt) {
  auto screens = sim::ScreenWorld::shared().setScreens({sim::ScreenWorld::screenValues(1, Rect::make(0, 0, 1000, 800)),
                                                        sim::ScreenWorld::screenValues(2, Rect::make(1000, 0, 1000, 800))});
  // Spans x 900 to 1200: 100 points on the first screen and 200 on the second, so the second wins.
  auto window = Window::make(Rect::make(900, 100, 300, 100), kWindowStyleMaskBorderless);
  EXPECT_EQ(window->screen(), screens[1]);
  // Now 800 to 1100, which gives 200 points on the first screen and 100 on the second.
  window->setFrameOrigin(Point{800, 100});
  EXPECT_EQ(window->screen(), screens[0]);
  // Overlapping no screen gives nullptr.
  window->setFrameOrigin(Point{5000, 100});
  EXPECT_EQ(window->screen(), nullptr);
}

TEST_F(StatusBarAndMenuTrackingTest, AlphaAnimatorRunsOnTheClockAndHoldsTheGroupOpen) {
  auto window = Window::make(Rect::make(0, 0, 100, 50), kWindowStyleMaskBorderless);
  window->setAlphaValue(0);
  bool completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1.0);
        context.setTimingFunction(TimingFunction::linear());
        window->animator().setAlphaValue(1);
      },
      [&] { completed = true; });
  // The model value changes at once, while the presented value starts from the old value and
  // follows the clock.
  EXPECT_EQ(window->alphaValue(), 1);
  EXPECT_EQ(window->presentedAlphaValue(), 0);
  env.fastForwardBy(0.5);
  // With a linear timing function over 1 s, half the time gives half the change.
  EXPECT_DOUBLE_EQ(window->presentedAlphaValue(), 0.5);
  EXPECT_FALSE(completed);
  // The group's completion waits as long as a window animation is still running.
  EXPECT_EQ(window->runningAnimations().size(), 1u);
  env.fastForwardBy(0.5);
  EXPECT_TRUE(completed);
  EXPECT_EQ(window->presentedAlphaValue(), 1);
  EXPECT_TRUE(window->runningAnimations().empty());

  // A direct set ends the animation, and the group with it.
  completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1.0);
        window->animator().setAlphaValue(0);
      },
      [&] { completed = true; });
  env.fastForwardBy(0.25);
  // Setting the value directly cancels the running animation. The group then completes on the next
  // pass of the run loop.
  window->setAlphaValue(1);
  env.runUntilIdle();
  EXPECT_TRUE(completed);
  EXPECT_EQ(window->presentedAlphaValue(), 1);

  // Outside a group the animator sets at once.
  window->animator().setAlphaValue(0.25);
  EXPECT_EQ(window->presentedAlphaValue(), 0.25);
}

TEST_F(StatusBarAndMenuTrackingTest, GroupDoesNotWaitForAWindowThatGoesAway) {
  // A window kept outside the window list is held by nothing else, so resetting the pointer
  // destroys it.
  auto window = Window::makeOutsideWindowList(Rect::make(0, 0, 100, 50), kWindowStyleMaskBorderless);
  bool completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1.0);
        window->animator().setAlphaValue(0);
      },
      [&] { completed = true; });
  // The animation goes away with its window, and the group must not keep waiting on it.
  window.reset();
  env.runUntilIdle();
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace platform
