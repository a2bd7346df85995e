/*
 * Tests panel configuration and how windows follow the simulated screens they are on. The fixture
 * resets both shared worlds and installs two screens: the first at the origin, 1440 wide, and the
 * second starting at x 1440. A window's backing scale comes from the screen it lies on. Moving to
 * a screen with another scale posts a screen change and then a backing-properties change. The
 * destructor drains pending work before resetting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/testing/Environment.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

using sim::ScreenWorld;
using testing::NotificationLog;

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
    // screens[0] spans x 0 to 1440 and screens[1] starts at x 1440, which the frames below rely
    // on.
    screens = ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24),
                                                ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080))});
  }
  ~PanelTest() override {
    env.runUntilIdle();
    sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
  }
  testing::Environment env;
  std::vector<std::shared_ptr<Screen>> screens;
};

TEST_F(PanelTest, AFloatingIndicatorPanelKeepsItsConfiguration) {
  auto panel = Panel::make(Rect::make(0, 0, 440, 510), kWindowStyleMaskNonactivatingPanel);
  EXPECT_EQ(panel->styleMask(), 128u);
  // A fresh panel does not become key only if needed, uses the default animation and has no
  // appearance name set.
  EXPECT_FALSE(panel->becomesKeyOnlyIfNeeded());
  EXPECT_EQ(panel->animationBehavior(), kWindowAnimationBehaviorDefault);
  EXPECT_EQ(panel->appearanceName(), std::nullopt);
  panel->setBecomesKeyOnlyIfNeeded(true);
  panel->setAnimationBehavior(kWindowAnimationBehaviorNone);
  panel->setAppearanceName(kAppearanceNameDarkAqua);
  panel->setCollectionBehavior(kWindowCollectionBehaviorCanJoinAllSpaces | kWindowCollectionBehaviorStationary |
                               kWindowCollectionBehaviorFullScreenAuxiliary);
  EXPECT_TRUE(panel->becomesKeyOnlyIfNeeded());
  EXPECT_EQ(panel->animationBehavior(), 2);
  EXPECT_EQ(panel->appearanceName(), kAppearanceNameDarkAqua);
  // The three collection flags read back as one combined mask.
  EXPECT_EQ(panel->collectionBehavior(), 273u);
}

TEST_F(PanelTest, MovingToAnotherScreenTellsTheWindowAndAChangedScaleItsBacking) {
  // The second screen's scale is lowered to 1 before the panel is made, so a move onto it changes
  // the backing scale. The panel starts on the first screen at scale 2.
  ScreenWorld::shared().updateScreen(screens[1], [&] {
    auto values = screens[1]->values();
    values.backingScaleFactor = 1;
    return values;
  }());
  auto panel = Panel::make(Rect::make(100, 100, 440, 510), kWindowStyleMaskNonactivatingPanel);
  EXPECT_EQ(panel->backingScaleFactor(), 2);
  NotificationLog log({kWindowDidChangeScreenNotification, kWindowDidChangeBackingPropertiesNotification});

  // x 200 still lies inside the first screen, so nothing is posted.
  panel->setFrame(Rect::make(200, 100, 440, 510));  // same screen
  EXPECT_TRUE(log.take().empty());
  // x 1600 lies on the second screen. The screen change comes first, with the panel as its object,
  // followed by the backing change.
  panel->setFrame(Rect::make(1600, 100, 440, 510));
  ASSERT_EQ(log.objects().size(), 2u);
  EXPECT_EQ(log.objects()[0], panel);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSWindowDidChangeScreenNotification NSPanel",
                                                  "NSWindowDidChangeBackingPropertiesNotification NSPanel"}));
  EXPECT_EQ(panel->backingScaleFactor(), 1);

  // Off every screen it draws at the first screen's scale.
  panel->setFrame(Rect::make(-5000, -5000, 440, 510));
  // A frame off every screen counts as leaving the second screen, and the scale returns to the
  // first screen's 2.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSWindowDidChangeScreenNotification NSPanel",
                                                  "NSWindowDidChangeBackingPropertiesNotification NSPanel"}));
  EXPECT_EQ(panel->backingScaleFactor(), 2);
}

// Only the panel lies on the first screen, because the window at x 1600 is on the second.
TEST_F(PanelTest, AScaleChangeOfAScreenReachesOnlyTheWindowsOnIt) {
  auto here = Panel::make(Rect::make(100, 100, 440, 510), kWindowStyleMaskNonactivatingPanel);
  auto there = Window::make(Rect::make(1600, 100, 400, 300), kWindowStyleMaskTitled);
  NotificationLog log({kWindowDidChangeBackingPropertiesNotification});
  auto values = screens[0]->values();
  // A change to the visible frame alone leaves the scale as it is and posts nothing.
  values.visibleFrame = Rect::make(0, 0, 1440, 870);
  ScreenWorld::shared().updateScreen(screens[0], values);
  EXPECT_TRUE(log.take().empty());
  values.backingScaleFactor = 1;
  ScreenWorld::shared().updateScreen(screens[0], values);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSWindowDidChangeBackingPropertiesNotification NSPanel"}));
  EXPECT_EQ(here->backingScaleFactor(), 1);
  EXPECT_EQ(there->backingScaleFactor(), 2);
}

}  // namespace
}  // namespace platform
