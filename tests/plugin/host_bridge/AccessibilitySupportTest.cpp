#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/AccessibilitySupport.h"

namespace earlink {
namespace {

namespace fs = std::filesystem;
using platform::sim::SimApplication;

class AccessibilitySupportTest : public ::testing::Test {
 protected:
  AccessibilitySupportTest() {
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
    bundle = fs::temp_directory_path() / ("earlink-ax-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "Chat App.app";
    fs::create_directories(bundle);
  }
  ~AccessibilitySupportTest() override {
    env.runUntilIdle();
    fs::remove_all(bundle.parent_path());
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }
  std::string bundleURL() const {
    std::string url = "file://";
    for (char c : bundle.string()) url += c == ' ' ? std::string("%20") : std::string(1, c);
    return url + "/";
  }
  void setElectronMarker(bool present) {
    const fs::path marker = bundle / "Contents/Frameworks/Electron Framework.framework";
    if (present) {
      fs::create_directories(marker);
    } else {
      fs::remove_all(marker);
    }
  }
  std::size_t enablingWrites() const { return platform::sim::AccessibilityWorld::shared().setRecords().size(); }

  platform::testing::Environment env;
  std::shared_ptr<AccessibilitySupport> support = AccessibilitySupport::make();
  fs::path bundle;
};

TEST_F(AccessibilitySupportTest, BrowsersByPrefixWithoutAnyProbe) {
  const std::pair<const char*, bool> cases[] = {
      {"org.mozilla.firefox", true}, {"com.google.Chrome.canary", true}, {"company.thebrowser.Browser", true},
      {"com.apple.Safari", false},   {"com.example.editor", false},
  };
  int pid = 100;
  for (const auto& [bundleID, needs] : cases) {
    auto app = SimApplication::launch({++pid, bundleID, "file:///nowhere/", "App"});
    EXPECT_EQ(support->needsAccessibilityEnabling(*app->runningApplication()), needs) << bundleID;
  }
}

TEST_F(AccessibilitySupportTest, ElectronProbeIsCachedUntilTheApplicationQuits) {
  setElectronMarker(true);
  auto chat = SimApplication::launch({201, "com.example.chat", bundleURL(), "Chat"});
  EXPECT_TRUE(support->needsAccessibilityEnabling(*chat->runningApplication()));
  env.runUntilIdle();  // the termination observer is registered on the main queue
  setElectronMarker(false);
  EXPECT_TRUE(support->needsAccessibilityEnabling(*chat->runningApplication()));
  chat->terminate();
  EXPECT_FALSE(support->needsAccessibilityEnabling(*chat->runningApplication()));

  auto plain = SimApplication::launch({202, "com.example.plain", std::nullopt, "Plain"});
  EXPECT_FALSE(support->needsAccessibilityEnabling(*plain->runningApplication()));
}

TEST_F(AccessibilitySupportTest, EnablingWritesOnceAndCountsDownTheWarmUpOnUptime) {
  auto browser = SimApplication::launch({301, "com.google.Chrome", std::nullopt, "Chrome"});
  auto element = platform::ax::UIElement::createApplication(301);
  EXPECT_EQ(support->accessibilityWarmUpRemaining(301), 0.0);
  EXPECT_DOUBLE_EQ(support->enableAccessibility(301, *element), 0.8);
  auto records = platform::sim::AccessibilityWorld::shared().setRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].attribute, "AXEnhancedUserInterface");
  EXPECT_EQ(records[1].attribute, "AXManualAccessibility");
  EXPECT_EQ(records[1].value, platform::ax::Value(true));

  env.fastForwardBy(0.3);
  EXPECT_NEAR(support->enableAccessibility(301, *element), 0.5, 1e-9);
  EXPECT_EQ(enablingWrites(), 2u);
  // A wall-clock step moves nothing: the warm-up runs on uptime and stays
  // within its 0.8 s.
  env.advanceWallClock(-3600);
  EXPECT_NEAR(support->accessibilityWarmUpRemaining(301), 0.5, 1e-9);
  env.advanceWallClock(7200);
  EXPECT_NEAR(support->accessibilityWarmUpRemaining(301), 0.5, 1e-9);
  env.fastForwardBy(0.501);
  EXPECT_EQ(support->accessibilityWarmUpRemaining(301), 0.0);
  EXPECT_EQ(support->enableAccessibility(301, *element), 0.0);

  // A relaunch is a new process and is switched on again.
  browser->terminate();
  env.runUntilIdle();
  SimApplication::launch({302, "com.google.Chrome", std::nullopt, "Chrome"});
  EXPECT_DOUBLE_EQ(support->enableAccessibility(302, *platform::ax::UIElement::createApplication(302)), 0.8);
  EXPECT_EQ(enablingWrites(), 4u);
}

TEST_F(AccessibilitySupportTest, QuitForgetsTheEnabledProcess) {
  auto browser = SimApplication::launch({401, "org.chromium.Chromium", std::nullopt, "Chromium"});
  support->enableAccessibility(401, *platform::ax::UIElement::createApplication(401));
  env.runUntilIdle();
  browser->terminate();
  EXPECT_EQ(support->accessibilityWarmUpRemaining(401), 0.0);
}

}  // namespace
}  // namespace earlink
