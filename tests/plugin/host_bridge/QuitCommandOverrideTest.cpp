/*
 * Tests the object that takes over the host's quit. It retargets Command-Q items of the
 * application menu to its own performQuit: action and takes the quit Apple Event. Each quit is
 * passed to a handler with a proceed block that performs the termination. The fixture builds a
 * main menu with one application submenu, and install makes the override with a handler that
 * stores each proceed, so the test decides when the quit goes on. Teardown releases the override
 * before draining and resetting the world.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/QuitCommandOverride.h"

namespace earlink {
namespace {

using platform::Menu;
using platform::MenuItem;
using platform::sim::WindowWorld;
constexpr std::uint64_t kQuitCommand = platform::kEventModifierFlagCommand;
constexpr std::uint64_t kQuitOption = platform::kEventModifierFlagOption;

class QuitCommandOverrideTest : public ::testing::Test {
 protected:
  // The application menu is the submenu of the main menu's only item, which is where the override
  // looks for quit items.
  QuitCommandOverrideTest() {
    platform::sim::AppKitWorld::shared().reset();
    app->setMainMenu(mainMenu);
    appMenuItem->setSubmenu(appMenu);
    mainMenu->addItem(appMenuItem);
  }
  ~QuitCommandOverrideTest() override {
    override.reset();
    env.runUntilIdle();
    platform::sim::AppKitWorld::shared().reset();
  }
  // The handler keeps each proceed block for the test to call.
  void install() {
    // Nothing quits until the test calls one of the stored proceeds.
    override = QuitCommandOverride::make([this](QuitCommandOverride::Proceed proceed) {
      proceeds.push_back(std::move(proceed));
    });
  }
  std::shared_ptr<MenuItem> addToAppMenu(const std::string& key, std::uint64_t mask) {
    // Every item starts with the terminate: action, so an unchanged action shows the item was not
    // retargeted.
    auto item = MenuItem::make("Item " + key, "terminate:", key);
    item->setKeyEquivalentModifierMask(mask);
    appMenu->addItem(item);
    return item;
  }
  // An item counts as retargeted only when both its target is this override and its action is
  // performQuit:.
  bool targetsOverride(const MenuItem& item) const {
    return item.target() == override && item.action() == "performQuit:";
  }

  platform::testing::Environment env;
  std::shared_ptr<platform::Application> app = platform::Application::shared();
  std::shared_ptr<Menu> mainMenu = Menu::make("Main");
  std::shared_ptr<MenuItem> appMenuItem = MenuItem::make("Host");
  std::shared_ptr<Menu> appMenu = Menu::make("Host");
  std::shared_ptr<QuitCommandOverride> override;
  std::vector<QuitCommandOverride::Proceed> proceeds;
};

// Matching takes a single character in either case and requires Command. An extra Option does not
// prevent a match, but a longer key equivalent or a missing Command does.
TEST_F(QuitCommandOverrideTest, RetargetsCommandQItemsOneLevelDeep) {
  struct Case {
    const char* name;
    std::string key;
    std::uint64_t mask;
    bool retargeted;
  };
  const Case cases[] = {
      {"lower-case q with Command", "q", kQuitCommand, true},
      {"upper-case Q with Command", "Q", kQuitCommand, true},
      {"Command-Option-Q", "q", kQuitCommand | kQuitOption, true},
      {"q without Command", "q", kQuitOption, false},
      {"another key", "w", kQuitCommand, false},
      {"two characters", "qq", kQuitCommand, false},
  };
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const Case& c : cases) items.push_back(addToAppMenu(c.key, c.mask));
  // An item of a deeper submenu is not examined.
  auto deeperMenu = Menu::make("More");
  auto deep = MenuItem::make("Deep quit", "terminate:", "q");
  deeperMenu->addItem(deep);
  auto more = MenuItem::make("More");
  more->setSubmenu(deeperMenu);
  appMenu->addItem(more);

  // Installing after the items exist lets the first pass retarget them at once.
  install();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(targetsOverride(*items[i]), cases[i].retargeted) << cases[i].name;
    if (!cases[i].retargeted) {
      EXPECT_EQ(items[i]->action(), "terminate:") << cases[i].name;
    }
  }
  EXPECT_FALSE(targetsOverride(*deep));
}

// An item added after install is not retargeted synchronously; a pass queued for the next turn
// handles it.
TEST_F(QuitCommandOverrideTest, AnItemAddedAfterLaunchIsRetargetedWithinOneTurnAndNotChurned) {
  install();
  auto quit = addToAppMenu("q", kQuitCommand);
  EXPECT_FALSE(targetsOverride(*quit));  // not yet: the pass is queued
  int changes = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kMenuDidChangeItemNotification, nullptr, nullptr, [&](const platform::Notification&) { ++changes; });
  env.runUntilIdle();
  EXPECT_TRUE(targetsOverride(*quit));
  EXPECT_EQ(changes, 2);  // target and action, once: the item now aimed at the override is left alone
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// With no main menu there is nothing to scan, yet the Apple Event handler is still installed. The
// event stays unanswered while its proceed waits.
TEST_F(QuitCommandOverrideTest, WithoutAMainMenuNothingIsRetargetedButTheAppleEventIsTaken) {
  app->setMainMenu(nullptr);
  install();
  auto delivery = WindowWorld::sendQuitAppleEvent();
  EXPECT_EQ(proceeds.size(), 1u);
  EXPECT_FALSE(delivery->replied);
}

// The one-second advance separates the keystroke from the proceed, and the termination time
// matching now shows that termination happens at proceed.
TEST_F(QuitCommandOverrideTest, CommandQReachesTheHandlerAndQuitsOnlyOnProceedOnce) {
  addToAppMenu("q", kQuitCommand);
  install();
  EXPECT_TRUE(WindowWorld::typeKeyEquivalent("q", kQuitCommand));
  ASSERT_EQ(proceeds.size(), 1u);
  EXPECT_TRUE(WindowWorld::terminations().empty());
  env.fastForwardBy(1);
  proceeds[0]();
  proceeds[0]();  // a second call does nothing
  auto terminations = WindowWorld::terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].time, env.now());
}

// The event is suspended: it is handled at once but answered only when proceed runs, even three
// seconds later. On proceed the event is current during termination, then the reply goes out and
// the current event is cleared. Later proceeds resume nothing.
TEST_F(QuitCommandOverrideTest, ASuspendedQuitEventIsAnsweredOnlyAfterProceedWithTheEventCurrent) {
  install();
  auto delivery = WindowWorld::sendQuitAppleEvent();
  ASSERT_EQ(proceeds.size(), 1u);
  EXPECT_TRUE(delivery->handled);
  EXPECT_FALSE(delivery->replied);
  env.fastForwardBy(3);
  EXPECT_FALSE(delivery->replied);
  EXPECT_TRUE(WindowWorld::terminations().empty());
  proceeds[0]();
  auto terminations = WindowWorld::terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].currentAppleEvent, delivery->event);
  EXPECT_TRUE(delivery->replied);
  EXPECT_EQ(delivery->replyTime, env.now());
  EXPECT_EQ(platform::AppleEventManager::shared().currentAppleEvent(), nullptr);
  // Proceed again: no second resume and no second terminate.
  proceeds[0]();
  EXPECT_EQ(WindowWorld::resumeCallCount(), 1);
  EXPECT_EQ(WindowWorld::terminations().size(), 1u);
}

// When suspension yields no identifier, the reply goes out as the handler returns, and termination
// runs with no current event.
TEST_F(QuitCommandOverrideTest, WithoutASuspensionIdentifierThePlainProceedIsGiven) {
  install();
  WindowWorld::setSuspensionGivesIdentifier(false);
  auto delivery = WindowWorld::sendQuitAppleEvent();
  ASSERT_EQ(proceeds.size(), 1u);
  EXPECT_TRUE(delivery->replied);  // answered when the handler returned
  proceeds[0]();
  ASSERT_EQ(WindowWorld::terminations().size(), 1u);
  EXPECT_EQ(WindowWorld::terminations()[0].currentAppleEvent, nullptr);
}

// finishLaunching installs the application's own quit handler, and the override takes the event
// back only when its launch observer runs as the environment drains.
TEST_F(QuitCommandOverrideTest, TakesTheEventBackAfterLaunchInstallsTheDefaultHandler) {
  install();
  app->finishLaunching();
  // Until the launch observer runs, the application's own handler quits at once.
  auto registration = platform::AppleEventManager::shared().eventHandler(platform::kCoreEventClass,
                                                                         platform::kAEQuitApplication);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->handler, app);
  env.runUntilIdle();
  auto delivery = WindowWorld::sendQuitAppleEvent();
  EXPECT_EQ(proceeds.size(), 1u);
  EXPECT_FALSE(delivery->replied);
  EXPECT_TRUE(WindowWorld::terminations().empty());
}

// Observer counts are compared with a baseline because the world may hold other observers. Release
// must free the object, remove its Apple Event handler and remove its observers. Afterwards a quit
// event terminates right away.
TEST_F(QuitCommandOverrideTest, ReleaseRemovesItsHandlerAndObservers) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto addObservers = center.observerCount(platform::kMenuDidAddItemNotification);
  const auto launchObservers = center.observerCount(platform::kApplicationDidFinishLaunchingNotification);
  install();
  EXPECT_EQ(center.observerCount(platform::kMenuDidAddItemNotification), addObservers + 1);
  std::weak_ptr<QuitCommandOverride> weak = override;
  override.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(platform::AppleEventManager::shared().eventHandler(platform::kCoreEventClass,
                                                                  platform::kAEQuitApplication));
  EXPECT_EQ(center.observerCount(platform::kMenuDidAddItemNotification), addObservers);
  EXPECT_EQ(center.observerCount(platform::kMenuDidChangeItemNotification), 0u);
  EXPECT_EQ(center.observerCount(platform::kApplicationDidFinishLaunchingNotification), launchObservers);
  // A launch afterwards reaches nobody and the default handler works again.
  app->finishLaunching();
  env.runUntilIdle();
  WindowWorld::sendQuitAppleEvent();
  EXPECT_EQ(WindowWorld::terminations().size(), 1u);
}

// Release removes the quit handler only while it is still this object's, so the application's
// registration survives.
TEST_F(QuitCommandOverrideTest, ReleaseLeavesAnotherObjectsRegistrationAlone) {
  install();
  app->finishLaunching();  // the application's handler replaces ours
  override.reset();
  auto registration = platform::AppleEventManager::shared().eventHandler(platform::kCoreEventClass,
                                                                         platform::kAEQuitApplication);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->handler, app);
}

// The class is known to the runtime by name, and its instances answer both the menu action
// selector and the Apple Event handler selector.
TEST_F(QuitCommandOverrideTest, RegisteredWithTheRuntimeWithoutAPlainInitialiser) {
  auto cls = platform::runtime::classNamed("QuitCommandOverride");
  ASSERT_TRUE(cls);
  install();
  EXPECT_EQ(platform::runtime::className(*override), "QuitCommandOverride");
  EXPECT_TRUE(platform::runtime::instancesRespondToSelector(*cls, "performQuit:"));
  EXPECT_TRUE(platform::runtime::instancesRespondToSelector(*cls, "handleQuitAppleEvent:withReply:"));
}

}  // namespace
}  // namespace earlink
