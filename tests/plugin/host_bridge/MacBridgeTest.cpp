/*
 * Tests MacBridge's runtime registration, its simpler selectors and its adapter over the global
 * hotkey service. HostBlocks stands in for the host's event and health blocks: it decodes each
 * delivered document into a short line and collects the lines under a mutex. It also records
 * whether any call came on the main thread, and the fixture's destructor requires that none did.
 * Simulated fn presses on the shared keyboard drive the service. Teardown stops the service,
 * drains, releases the bridge and resets the keyboard, in that order.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/MacBridge.h"
#include "plugin/host_bridge/MacBridgeNotifications.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
using platform::sim::SimKeyboard;

// Binds the dictation chord to fn alone in normal mode; start() uses this by default.
constexpr char kFnDictation[] =
    R"({"bindings":{"dictationChord":{"modifiers":["fn"]}},"mode":{"normal":{"escapeCancellationEnabled":false}}})";
// The same chord in capturing mode, used to tell whether an update took effect.
constexpr char kFnCapturing[] =
    R"({"bindings":{"dictationChord":{"modifiers":["fn"]}},)"
    R"("mode":{"capturing":{"sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}})";

// Copies the text's characters into the byte buffer that the bridge's data API takes.
platform::plist::Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

// What reached the host's two blocks: "health <raw>" and "event <target>.<phase>",
// and whether every call came off the main thread.
class HostBlocks {
 public:
  // A document that fails to decode fails the test inside the block; otherwise its target and
  // phase names are recorded.
  MacBridgeProtocol::DataHandler events() {
    return [this](const platform::plist::Bytes& data) {
      auto envelope = GlobalHotkeyEventEnvelope::decode(std::string(data.begin(), data.end()));
      ASSERT_TRUE(envelope);
      add("event " + std::string(caseName(envelope->event.target)) + "." +
          std::string(caseName(envelope->event.phase)));
    };
  }
  // The reason is recorded as its integer value, which is the form the tests compare against.
  MacBridgeProtocol::DataHandler health() {
    return [this](const platform::plist::Bytes& data) {
      auto update = GlobalHotkeyHealthUpdate::decode(std::string(data.begin(), data.end()));
      ASSERT_TRUE(update);
      add("health " + std::to_string(static_cast<int>(update->reason)));
    };
  }
  // Takes the lines and empties the list under one lock, so each check sees only the lines
  // delivered since the previous take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  bool allOffMain() const {
    std::lock_guard lock(mutex_);
    return allOffMain_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    // Sticky: once any call lands on the main thread, the flag stays false.
    allOffMain_ = allOffMain_ && !platform::Thread::isMainThread();
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool allOffMain_ = true;
};

using Lines = std::vector<std::string>;

class MacBridgeTest : public ::testing::Test {
 protected:
  MacBridgeTest() {
    SimKeyboard::shared().reset();
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }
  // Stopping before the drain lets the stop's own health report arrive before the off-main check.
  // The keyboard is reset last so that no tap survives into the next test.
  ~MacBridgeTest() override {
    if (bridge) bridge->stopGlobalHotkeyService();
    env.runUntilIdle();
    EXPECT_TRUE(blocks.allOffMain());
    bridge.reset();
    env.runUntilIdle();
    SimKeyboard::shared().reset();
  }
  bool start(std::string_view json = kFnDictation) {
    return bridge->startGlobalHotkeyServiceWithConfiguration(bytes(json), blocks.events(), blocks.health());
  }
  // A tenth of a second lets a started service finish setting up before keys are pressed.
  void settle() { env.fastForwardBy(0.1); }
  void pressFn() {
    // Key 63 goes down and up, with a drain after each edge so that the pressed and released
    // events are delivered separately.
    SimKeyboard::shared().modifierDown(63);
    env.runUntilIdle();
    SimKeyboard::shared().modifierUp(63);
    env.runUntilIdle();
  }

  platform::testing::Environment env;
  platform::testing::LogCapture log;
  HostBlocks blocks;
  std::shared_ptr<MacBridge> bridge = MacBridge::make(AccessibilitySupport::make());
};

// Creating the bridge by name sets the system-wide messaging timeout to 0.1. Each live bridge
// reposts a system wake as macSystemDidWake, so with the fixture's bridge and this one a single
// wake yields two posts.
TEST_F(MacBridgeTest, CreatedByNameItSetsTheAccessibilityDefaultAndRepostsWake) {
  auto cls = rt::classNamed("MacBridge");
  ASSERT_TRUE(cls);
  EXPECT_TRUE(rt::conformsTo(*cls, "MacBridgeProtocol"));
  EXPECT_TRUE(rt::conformsTo(*cls, "NSObject"));
  rt::Id made = rt::createInstance(*cls);
  ASSERT_TRUE(std::dynamic_pointer_cast<MacBridgeProtocol>(made));
  EXPECT_FLOAT_EQ(platform::sim::AccessibilityWorld::shared().systemWideMessagingTimeout(), 0.1f);

  int wakes = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto token = center.addObserver(macSystemDidWake, nullptr, nullptr, [&](const platform::Notification&) { ++wakes; });
  platform::sim::AppKitWorld::shared().postDidWake();
  env.runUntilIdle();
  EXPECT_EQ(wakes, 2);  // one per live bridge
  made.reset();
  platform::sim::AppKitWorld::shared().postDidWake();
  env.runUntilIdle();
  EXPECT_EQ(wakes, 3);
  center.removeObserver(token);
}

TEST_F(MacBridgeTest, SelectorsReachTheBridge) {
  rt::Id made = rt::createInstance(*MacBridge::runtimeClass());
  platform::sim::AppKitWorld::shared().addRunningApplication(42, "com.example.front", std::nullopt, "Front");
  // The outer optional is the result of the send, and the inner empty one means no app is
  // frontmost yet.
  EXPECT_EQ(rt::send<std::optional<int>>(made, "frontmostAppPID"), std::make_optional(std::optional<int>()));
  platform::sim::AppKitWorld::shared().setFrontmost(42);
  EXPECT_EQ(rt::send<std::optional<int>>(made, "frontmostAppPID"), std::make_optional(std::optional<int>(42)));
  EXPECT_EQ(rt::send<bool>(made, "isAvailable"), std::optional<bool>(true));
  std::int64_t outcome = -1;
  platform::sim::AccessibilityWorld::shared().setTrusted(false);
  // Without trust, the completion runs during the call with outcome 3.
  EXPECT_TRUE(rt::send<void>(made, "insertTextAtCursor:dictationTargetPID:completion:", std::string("x"),
                             std::optional<int>(), MacBridgeProtocol::InsertCompletion(
                                 [&](std::int64_t o, rt::Id, std::optional<std::string>) { outcome = o; })));
  EXPECT_EQ(outcome, 3);
}

TEST_F(MacBridgeTest, PermissionRequestPromptsAndLogsTheAnswer) {
  auto& ax = platform::sim::AccessibilityWorld::shared();
  ax.setTrusted(false);
  ax.setPromptGrantsTrust(true);
  bridge->requestAccessibilityPermission();  // the prompt answers with the trust as it was
  bridge->requestAccessibilityPermission();
  // The second request does not prompt again. Its log line reflects the trust the first prompt
  // granted.
  EXPECT_EQ(ax.promptCount(), 1);
  EXPECT_EQ(log.lines(), (Lines{"requestAccessibilityPermission(): Accessibility permission NOT granted — text "
                                "insertion will not work",
                                "requestAccessibilityPermission(): Accessibility permission granted"}));
  EXPECT_TRUE(bridge->isAvailable());
}

TEST_F(MacBridgeTest, MailAppOpensWhenOneIsRegistered) {
  auto& world = platform::sim::AppKitWorld::shared();
  // With no mail handler registered, the call returns false and opens nothing.
  EXPECT_FALSE(bridge->openDefaultMailApp());
  EXPECT_TRUE(world.openRecords().empty());
  world.setMailHandler("file:///Applications/Mail.app/");
  world.setOpenFailure("The application could not be launched.");
  // Returns true even though the open will fail, because the failure is only reported later
  // through the log.
  EXPECT_TRUE(bridge->openDefaultMailApp());
  env.runUntilIdle();
  ASSERT_EQ(world.openRecords().size(), 1u);
  EXPECT_EQ(world.openRecords()[0].url, "file:///Applications/Mail.app/");
  // An empty default configuration, unlike the one activateApp passes.
  EXPECT_EQ(world.openRecords()[0].configuration, platform::WorkspaceOpenConfiguration{});
  EXPECT_TRUE(log.contains("Failed to open the default mail app: The application could not be launched."));
}

// ---- The hotkey adapter ------------------------------------------------------

TEST_F(MacBridgeTest, StartWithBadJsonReturnsNoAndNothingFollows) {
  // Text that is not JSON, JSON lacking the chord and mode, and empty input each return false and
  // log once. None of them starts a tap or delivers anything, even after two seconds.
  for (std::string_view bad : {std::string_view("not json"), std::string_view(R"({"bindings":{}})"),
                               std::string_view("")}) {
    EXPECT_FALSE(start(bad));
  }
  env.fastForwardBy(2.0);
  EXPECT_TRUE(blocks.take().empty());
  EXPECT_TRUE(SimKeyboard::shared().taps().empty());
  EXPECT_EQ(log.lines(), Lines(3, "[MacBridge] Global hotkey configuration failed to decode; service not started"));
}

TEST_F(MacBridgeTest, StartedServiceHandsDocumentsToTheHostBlocks) {
  ASSERT_TRUE(start());
  settle();
  pressFn();
  // A good start first reports health 2; a fn press and release then yields the pressed and
  // released dictation events.
  EXPECT_EQ(blocks.take(), (Lines{"health 2", "event dictation.pressed", "event dictation.released"}));
  bridge->stopGlobalHotkeyService();
  env.runUntilIdle();
  EXPECT_EQ(blocks.take(), (Lines{"health 13"}));
}

// A malformed update yields exactly one health 14 report, even after two seconds, logs that the
// previous configuration is kept, and fn still produces events.
TEST_F(MacBridgeTest, BadUpdateGivesExactlyOneRejectionAndKeepsTheChords) {
  ASSERT_TRUE(start());
  settle();
  blocks.take();
  bridge->updateGlobalHotkeyConfiguration(bytes("{"));
  env.fastForwardBy(2.0);
  EXPECT_EQ(blocks.take(), (Lines{"health 14"}));
  EXPECT_TRUE(log.contains("[MacBridge] Global hotkey configuration failed to decode; keeping the previous one"));
  pressFn();
  EXPECT_EQ(blocks.take(), (Lines{"event dictation.pressed", "event dictation.released"}));
}

// Updates apply in the order sent, so the later normal-mode one wins. After a stop, an update is
// held until the next start and then dropped.
TEST_F(MacBridgeTest, UpdatesApplyInOrderAndAnUpdateAfterStopIsDropped) {
  ASSERT_TRUE(start());
  settle();
  blocks.take();
  bridge->updateGlobalHotkeyConfiguration(bytes(kFnCapturing));
  bridge->updateGlobalHotkeyConfiguration(bytes(kFnDictation));
  env.runUntilIdle();
  pressFn();  // the second update (normal mode) is the one in force
  EXPECT_EQ(blocks.take(), (Lines{"event dictation.pressed", "event dictation.released"}));

  bridge->stopGlobalHotkeyService();
  env.runUntilIdle();
  bridge->updateGlobalHotkeyConfiguration(bytes(kFnCapturing));  // waits for the next start, then is dropped
  ASSERT_TRUE(start());
  settle();
  EXPECT_EQ(blocks.take(), (Lines{"health 13", "health 2"}));
  // Clearing the records makes the application-event count cover only the key pressed next.
  SimKeyboard::shared().clearRecords();
  SimKeyboard::shared().keyDown(0);  // not captured: the update never applied
  env.runUntilIdle();
  EXPECT_TRUE(blocks.take().empty());
  // The key reached the application as one ordinary event instead of being captured.
  EXPECT_EQ(SimKeyboard::shared().applicationEvents().size(), 1u);
  SimKeyboard::shared().keyUp(0);
}

// Releasing the bridge without an explicit stop removes its tap within a second, ends event
// delivery, and leaves no observer of the distributed screen-locked notification.
TEST_F(MacBridgeTest, ReleasingTheBridgeStopsItsHotkeyService) {
  ASSERT_TRUE(start());
  settle();
  ASSERT_EQ(SimKeyboard::shared().taps().size(), 1u);
  blocks.take();
  bridge.reset();
  env.fastForwardBy(1.0);
  EXPECT_TRUE(SimKeyboard::shared().taps().empty());
  // The stop's own report may still reach the blocks if the tap thread held
  // the service at that moment; nothing else does.
  auto lines = blocks.take();
  EXPECT_TRUE(lines.empty() || lines == Lines{"health 13"});
  pressFn();
  EXPECT_TRUE(blocks.take().empty());
  EXPECT_EQ(platform::NotificationCenter::distributedCenter().observerCount("com.apple.screenIsLocked"), 0u);
}

}  // namespace
}  // namespace earlink
