/*
 * Runs GlobalHotkeyEventTap against a simulated keyboard, accessibility world and notification
 * centers, with a test environment that owns the clock and drains queued work. Each test starts
 * the service with a snapshot of bindings and mode, plus two JSON handlers from a Recorder. The
 * Recorder decodes every payload into a short line and notes which thread delivered it. TearDown
 * stops the service and requires that every call came on the tap thread. Tests drive key events,
 * tap failures, trust and secure-input changes, sleep, lock and wake notifications, and
 * stop/restart races, then compare the recorded lines and tap generations with the expected order.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Workspace.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"
#include "plugin/hotkey/GlobalHotkeyEventTap.h"

namespace earlink {
namespace {

using platform::sim::SimKeyboard;
using Kind = HotkeyModifierKind;
using Side = HotkeyModifierSide;

// A fixed capture session ID that is parsed and dereferenced without a check, so it must stay a
// well-formed UUID string.
constexpr char kTapTestSession[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Bindings shared by every test: dictation is fn alone and paste is fn plus control, either side,
// with no key. The escape argument sets the normal mode's escape-cancel flag.
GlobalHotkeyServiceSnapshot normal(bool escape = false) {
  GlobalHotkeyServiceSnapshot s;
  s.bindings.dictationChord = {{{Kind::function, Side::any}}, std::nullopt};
  s.bindings.pasteLastTranscriptChord = HotkeyChord{{{Kind::function, Side::any}, {Kind::control, Side::any}}, {}};
  s.mode = GlobalHotkeyServiceSnapshot::Normal{escape};
  return s;
}
// Same bindings as normal(), but in capture mode under the fixed session.
GlobalHotkeyServiceSnapshot capturing() {
  auto s = normal();
  s.mode = GlobalHotkeyServiceSnapshot::Capturing{*platform::Uuid::fromString(kTapTestSession)};
  return s;
}

// Everything the host's two handlers were given, in order, with whether each
// call came on the tap thread.
class Recorder {
 public:
  GlobalHotkeyEventTap::Handler events() {
    // Event payloads are decoded as envelopes; the flag passed to add() chooses the decoder.
    return [this](const std::string& json) { add(false, json); };
  }
  GlobalHotkeyEventTap::Handler health() {
    return [this](const std::string& json) { add(true, json); };
  }
  // "event target.phase key [reason] [consumed] @gen" or "health <raw> <detail> @gen"
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Moving out and then clearing leaves lines_ empty and usable, so each take() returns only the
    // lines recorded since the previous call.
    auto out = std::move(lines_);
    lines_.clear();
    return out;
  }
  // Starts true and turns false for good once any call arrives off the tap thread.
  bool allOnTapThread() const {
    std::lock_guard lock(mutex_);
    return allOnTapThread_;
  }
  // Holds one entry per run of calls on the same thread, so a restart that moves delivery to a new
  // thread adds exactly one entry.
  std::vector<std::shared_ptr<platform::Thread>> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // ASSERT_TRUE inside this void function fails the test and returns early. An undecodable payload
  // therefore records no line and leaves the thread checks untouched.
  void add(bool isHealth, const std::string& json) {
    auto thread = platform::Thread::current();
    std::string line;
    if (isHealth) {
      auto update = GlobalHotkeyHealthUpdate::decode(json);
      ASSERT_TRUE(update) << json;
      // The reason enum is printed as its number and the detail only when it is non-empty,
      // followed by the tap generation after @.
      line = "health " + std::to_string(static_cast<int>(update->reason)) +
             (update->detail.empty() ? "" : " " + update->detail) + " @" + std::to_string(update->tapGeneration);
    } else {
      auto envelope = GlobalHotkeyEventEnvelope::decode(json);
      ASSERT_TRUE(envelope) << json;
      const auto& e = envelope->event;
      line = "event " + std::string(caseName(e.target)) + "." + std::string(caseName(e.phase)) + " " +
             std::to_string(e.keyCode);
      if (e.releaseReason) line += " " + std::string(caseName(*e.releaseReason));
      if (e.wasConsumed) line += " consumed";
      line += " @" + std::to_string(envelope->tapGeneration);
    }
    // The lock is taken only after formatting. Handlers run on the tap thread while the test reads
    // from its own thread.
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    // A call counts as on the tap thread only if its thread has the tap's name and
    // user-interactive quality of service, and is not the main thread.
    const bool onTap = thread && thread->name() == kGlobalHotkeyTapThreadName &&
                       thread->qualityOfService() == platform::QualityOfService::UserInteractive &&
                       !platform::Thread::isMainThread();
    allOnTapThread_ = allOnTapThread_ && onTap;
    if (threads_.empty() || threads_.back() != thread) threads_.push_back(thread);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool allOnTapThread_ = true;
  std::vector<std::shared_ptr<platform::Thread>> threads_;
};

using Lines = std::vector<std::string>;

// Shared fixture; the service and the recorder are fresh for every test.
class GlobalHotkeyEventTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyboard and the accessibility world are process-wide singletons. They are reset before
    // each test to drop taps, refusals and trust left by the previous one.
    SimKeyboard::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }
  void TearDown() override {
    // Stopping here ends the tap thread of every test, including tests that never call stop,
    // before the thread check runs.
    service->stop();
    env.runUntilIdle();
    EXPECT_TRUE(recorder.allOnTapThread());
    SimKeyboard::shared().reset();
  }

  void start(GlobalHotkeyServiceSnapshot snapshot = normal()) {
    service->start(std::move(snapshot), recorder.events(), recorder.health());
  }
  SimKeyboard& keyboard() { return SimKeyboard::shared(); }
  std::vector<SimKeyboard::DeliveredEvent> appEvents() { return keyboard().applicationEvents(); }
  // Events stamped at the very instant the tap was created count as older
  // than it; let time move on.
  void settle() {
    env.runUntilIdle();
    env.fastForwardBy(0.1);
  }
  void post(platform::NotificationCenter& center, const char* name) {
    center.post(name);
    // Draining after each post lets observers act before the next step of the test.
    env.runUntilIdle();
  }

  platform::testing::Environment env;
  Recorder recorder;
  std::shared_ptr<GlobalHotkeyEventTap> service = GlobalHotkeyEventTap::make();
};

TEST_F(GlobalHotkeyEventTapTest, RecognisesChordsOnTheTapThreadAndSwallowsThem) {
  start();
  settle();
  // One health report for the new tap at generation 1, with its location as the detail; the tap
  // sits at the HID level.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1"}));
  ASSERT_EQ(keyboard().taps().size(), 1u);
  EXPECT_EQ(keyboard().taps()[0]->location(), platform::cg::EventTapLocation::HID);

  keyboard().modifierDown(63);
  // Control arrives 0.4 s after fn went down, inside the diversion window. The fn press is marked
  // foreign and control starts paste.
  env.fastForwardBy(0.4);
  keyboard().modifierDown(59);  // inside the diversion window: paste
  env.runUntilIdle();
  keyboard().modifierUp(59);
  keyboard().modifierUp(63);
  keyboard().keyDown(0);
  keyboard().keyUp(0);
  env.runUntilIdle();
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.pressed 63 consumed @1", "event dictation.foreignKeyPressed 59 @1",
                                    "event pasteLastTranscript.pressed 59 consumed @1",
                                    "event dictation.released 63 physical @1"}));
  // fn and control were swallowed on the way down; the diverted press lets fn's
  // going-up through; the letter reaches the application.
  auto apps = appEvents();
  // Only fn's going-up and the letter's down and up reach the application.
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].keyCode, 63);
  EXPECT_EQ(apps[1].keyCode, 0);
  EXPECT_EQ(apps[2].keyCode, 0);
}

TEST_F(GlobalHotkeyEventTapTest, EventTimesComeFromMachTicks) {
  std::vector<double> times;
  // Only an event handler is given; the health handler is null.
  service->start(
      normal(),
      [&](const std::string& json) { times.push_back(GlobalHotkeyEventEnvelope::decode(json)->event.timestamp); },
      nullptr);
  env.runUntilIdle();
  // Two seconds on, so the fn press below is stamped 1002 s into the simulated uptime.
  env.fastForwardBy(2.0);
  keyboard().modifierDown(63);
  env.runUntilIdle();
  // 1002 s of uptime in ticks of the 125/3 timebase; a stamp ahead of the
  // mach clock counts as nanoseconds.
  keyboard().postEvent(platform::cg::EventType::FlagsChanged, 63, 0, 1'002'000'000'000ull * 3 / 125);
  keyboard().postEvent(platform::cg::EventType::FlagsChanged, 63, platform::cg::kEventFlagMaskSecondaryFn,
                       1'003'500'000'000ull);
  env.runUntilIdle();
  // Three times are recorded: the real press, then the two posted stamps, each landing on the
  // whole or half second traced above.
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0], 1002.0, 1e-6);
  EXPECT_NEAR(times[1], 1002.0, 1e-6);
  EXPECT_NEAR(times[2], 1003.5, 1e-6);
  service->stop();  // the release at stop must not reach `times` after it is gone
  env.runUntilIdle();
}

TEST_F(GlobalHotkeyEventTapTest, StopReleasesReportsAndRestartsCleanly) {
  start();
  settle();
  keyboard().modifierDown(63);
  env.runUntilIdle();
  service->stop();
  env.runUntilIdle();
  // Stop ends the held press with reason configurationStopped before the final health report, all
  // at generation 1.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1", "event dictation.pressed 63 consumed @1",
                                    "event dictation.released 63 configurationStopped @1", "health 13 @1"}));
  // Stop removes both the tap and the screen-lock observer.
  EXPECT_TRUE(keyboard().taps().empty());
  EXPECT_EQ(platform::NotificationCenter::distributedCenter().observerCount("com.apple.screenIsLocked"), 0u);
  // A key event with no service passes; an update is dropped; a rejection waits.
  keyboard().modifierUp(63);
  service->update(capturing());
  service->reportConfigurationRejected();
  env.fastForwardBy(1.0);
  // Nothing at all is reported while stopped, even after a second passes.
  EXPECT_TRUE(recorder.take().empty());

  start();
  settle();
  // The restart raises the generation to 2. The rejection reported while stopped is delivered
  // after the new tap's report.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @2", "health 14 @2"}));
  keyboard().keyDown(0);  // still normal mode: the dropped update never applied
  env.runUntilIdle();
  EXPECT_TRUE(recorder.take().empty());
  // Each cycle delivered its calls on its own tap thread.
  EXPECT_EQ(recorder.threads().size(), 2u);
}

TEST_F(GlobalHotkeyEventTapTest, StopBeforeTheThreadRunsCreatesNoTap) {
  // New threads are held back until release(), so stop() runs before the tap thread gets going.
  platform::testing::HoldNewThreads hold;
  start();
  service->stop();
  hold.release();
  env.fastForwardBy(1.0);
  EXPECT_TRUE(recorder.take().empty());
  // The stopped cycle never tried to create a tap, and it did not spend a generation: the next
  // start reports generation 1.
  EXPECT_EQ(keyboard().tapCreationAttempts(platform::cg::EventTapLocation::HID), 0);
  start();
  settle();
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1"}));
}

TEST_F(GlobalHotkeyEventTapTest, SecondStartReplacesHandlersWithoutASecondThread) {
  start();
  settle();
  Recorder second;
  // Starting while already running swaps in the second recorder's handlers on the existing thread
  // and tap.
  service->start(normal(), second.events(), second.health());
  env.runUntilIdle();
  EXPECT_EQ(keyboard().taps().size(), 1u);
  // There is still one tap and one wake observer, so the second start registered nothing new.
  EXPECT_EQ(platform::NotificationCenter::workspaceCenter().observerCount(platform::kWorkspaceDidWakeNotification), 1u);
  keyboard().modifierDown(63);
  env.runUntilIdle();
  // The first recorder kept only its earlier health line; the press went to the second recorder.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1"}));
  EXPECT_EQ(second.take(), (Lines{"event dictation.pressed 63 consumed @1"}));
  service->stop();
  env.runUntilIdle();
  EXPECT_EQ(second.take(), (Lines{"event dictation.released 63 configurationStopped @1", "health 13 @1"}));
  EXPECT_TRUE(second.allOnTapThread());
}

TEST_F(GlobalHotkeyEventTapTest, RefusedHidTapFallsBackToSession) {
  // With the HID location refused, tap creation falls back to the session location, which shows in
  // the health detail.
  keyboard().setRefusesTapCreation(platform::cg::EventTapLocation::HID, true);
  start();
  settle();
  EXPECT_EQ(recorder.take(), (Lines{"health 2 session @1"}));
  ASSERT_EQ(keyboard().taps().size(), 1u);
  EXPECT_EQ(keyboard().taps()[0]->location(), platform::cg::EventTapLocation::Session);
  // A wake recreates it: "recreated", still at the session level.
  keyboard().taps()[0]->invalidate();
  post(platform::NotificationCenter::workspaceCenter(), platform::kWorkspaceDidWakeNotification);
  // The generation moves from 1 to 3 across the recreation.
  EXPECT_EQ(recorder.take(), (Lines{"health 5 session @3", "health 10 @3"}));
}

TEST_F(GlobalHotkeyEventTapTest, RepeatedCreationFailuresParkRetries) {
  keyboard().setRefusesTapCreation(platform::cg::EventTapLocation::HID, true);
  keyboard().setRefusesTapCreation(platform::cg::EventTapLocation::Session, true);
  start();
  auto attempts = [&] { return keyboard().tapCreationAttempts(platform::cg::EventTapLocation::Session); };
  env.runUntilIdle();
  EXPECT_EQ(attempts(), 1);   // 1000.0
  env.fastForwardBy(1.0);     // ticks at 1000.5 and 1001.0: the third failure within 1 s parks
  EXPECT_EQ(attempts(), 3);
  // Reported at generation 0 because no tap has ever existed.
  EXPECT_EQ(recorder.take(), (Lines{"health 6 @0"}));
  env.fastForwardBy(0.5);     // 1001.5: parked until 1002.0
  EXPECT_EQ(attempts(), 3);
  env.fastForwardBy(0.5);     // 1002.0: tries again
  EXPECT_EQ(attempts(), 4);
  env.fastForwardBy(0.5);
  EXPECT_EQ(attempts(), 5);
  // Activating the application ends the parking at once.
  env.fastForwardBy(0.5);     // 1003.0: third failure of this round, parked until 1004.0
  EXPECT_EQ(recorder.take(), (Lines{"health 6 @0"}));
  // Activation lifts the parking and the refusal is then lifted, so the next tick half a second
  // later creates a session tap at generation 1.
  post(platform::NotificationCenter::defaultCenter(), "NSApplicationDidBecomeActiveNotification");
  keyboard().setRefusesTapCreation(platform::cg::EventTapLocation::Session, false);
  env.fastForwardBy(0.5);
  EXPECT_EQ(recorder.take(), (Lines{"health 2 session @1"}));
}

TEST_F(GlobalHotkeyEventTapTest, DisabledByTimeoutRaisesGenerationAndRecovers) {
  start();
  settle();
  keyboard().modifierDown(63);
  env.runUntilIdle();
  auto tap = keyboard().taps().at(0);
  const std::uint64_t beforeDisable = platform::machAbsoluteTime();
  keyboard().setKeyState(63, false);  // fn goes up while the tap is off
  keyboard().disableTap(tap, SimKeyboard::DisableCause::Timeout);
  env.runUntilIdle();
  // The timeout disable is undone at once and reported with the generation raised to 2.
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1", "event dictation.pressed 63 consumed @1", "health 3 @2"}));
  // An event stamped before the recovery starts nothing.
  keyboard().postEvent(platform::cg::EventType::FlagsChanged, 70, 0, beforeDisable);
  env.runUntilIdle();
  EXPECT_TRUE(recorder.take().empty());
  // The press whose key went up unseen is released at a later tick.
  env.fastForwardBy(1.0);
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.released 63 reconciledStaleKey @2"}));

  keyboard().disableTap(tap, SimKeyboard::DisableCause::UserInput);
  env.runUntilIdle();
  // A user-input disable is reported as well, raising the generation to 3.
  EXPECT_EQ(recorder.take(), (Lines{"health 4 @3"}));
  // A silently disabled tap is re-enabled by the next tick without a report.
  keyboard().disableTap(tap, SimKeyboard::DisableCause::Silently);
  env.fastForwardBy(0.5);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_TRUE(recorder.take().empty());
}

TEST_F(GlobalHotkeyEventTapTest, MissingTrustIsReportedEveryFiveSecondsUntilGranted) {
  platform::sim::AccessibilityWorld::shared().setTrusted(false);
  start();
  settle();
  // Nothing is reported at settle (1000.1). The first report comes by 1000.6, and the next not at
  // 1005.1 but by 1005.6, five seconds later.
  EXPECT_TRUE(recorder.take().empty());
  env.fastForwardBy(0.5);
  EXPECT_EQ(recorder.take(), (Lines{"health 1 @0"}));
  env.fastForwardBy(4.5);
  EXPECT_TRUE(recorder.take().empty());
  env.fastForwardBy(0.5);
  EXPECT_EQ(recorder.take(), (Lines{"health 1 @0"}));
  platform::sim::AccessibilityWorld::shared().setTrusted(true);
  env.fastForwardBy(0.5);
  // Once trust is granted, the next tick creates the HID tap at generation 1.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1"}));
  settle();

  // Trust lost while a press is held: released, tap torn down, reported.
  keyboard().modifierDown(63);
  env.runUntilIdle();
  platform::sim::AccessibilityWorld::shared().setTrusted(false);
  env.fastForwardBy(5.0);
  // Within five seconds of losing trust, the press is released as tapLost, the tap is removed, and
  // missing trust is reported at the tap's generation.
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.pressed 63 consumed @1", "event dictation.released 63 tapLost @1",
                                    "health 1 @1"}));
  EXPECT_TRUE(keyboard().taps().empty());
}

TEST_F(GlobalHotkeyEventTapTest, SecureInputReleasesAndReports) {
  // Starts in capture mode, then switches to normal so that fn can start a press.
  start(capturing());
  settle();
  recorder.take();
  service->update(normal());
  keyboard().modifierDown(63);
  env.runUntilIdle();
  service->update(capturing());  // ends the press
  env.runUntilIdle();
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.pressed 63 consumed @1",
                                    "event dictation.released 63 configurationStopped @1"}));
  keyboard().modifierUp(63);
  keyboard().keyDown(0);  // capture mode reports it
  env.runUntilIdle();
  recorder.take();
  keyboard().setSecureEventInput(true);
  env.fastForwardBy(0.5);
  // Secure input ends capture too: the mode is normal, escape cancel off.
  EXPECT_EQ(recorder.take(), (Lines{"health 7 @1", "health 7 @1"}));
  keyboard().keyUp(0);
  keyboard().setSecureEventInput(false);
  env.fastForwardBy(0.5);
  // Leaving secure input is reported once.
  EXPECT_EQ(recorder.take(), (Lines{"health 8 @1"}));
  keyboard().keyDown(53);
  env.runUntilIdle();
  // Escape (key 53) starts nothing and passes unreported.
  EXPECT_TRUE(recorder.take().empty());
}

TEST_F(GlobalHotkeyEventTapTest, SleepLockWakeAndUnlock) {
  start();
  settle();
  keyboard().modifierDown(63);
  env.runUntilIdle();
  post(platform::NotificationCenter::workspaceCenter(), "NSWorkspaceWillSleepNotification");
  post(platform::NotificationCenter::distributedCenter(), "com.apple.screenIsLocked");
  post(platform::NotificationCenter::distributedCenter(), "com.apple.screenIsUnlocked");
  // Sleep ends the held press with sleepOrLock. Sleep, lock and unlock each add a health report,
  // and unlock raises the generation to 2.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1", "event dictation.pressed 63 consumed @1",
                                    "event dictation.released 63 sleepOrLock @1", "health 9 @1", "health 11 @1",
                                    "health 12 @2"}));
  // The tap was lost while asleep: wake raises the generation twice and
  // reports the new tap before the wake.
  keyboard().taps().at(0)->invalidate();
  post(platform::NotificationCenter::workspaceCenter(), platform::kWorkspaceDidWakeNotification);
  EXPECT_EQ(recorder.take(), (Lines{"health 5 hid @4", "health 10 @4"}));
  settle();
  // Held across the lock, fn is awaiting neutral: pressing it again while
  // still held starts nothing; after letting go it works again.
  keyboard().modifierUp(63);
  keyboard().modifierDown(63);
  env.runUntilIdle();
  // fn's going-up after the lock reports nothing because its press already ended; the new press
  // starts at generation 4.
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.pressed 63 consumed @4"}));
}

TEST_F(GlobalHotkeyEventTapTest, CaptureModeLastsFifteenSecondsWithoutRenewal) {
  start(capturing());  // a capture snapshot at start does not end at once
  settle();
  keyboard().keyDown(0);
  keyboard().keyUp(0);
  env.runUntilIdle();
  // Both the letter's down and up are reported as capture updates and swallowed, so no application
  // sees them.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1", "event capture.captureUpdate 0 consumed @1",
                                    "event capture.captureUpdate 0 consumed @1"}));
  EXPECT_TRUE(appEvents().empty());
  env.fastForwardBy(10.0);
  // Renewing capture at 1010.1 moves the deadline to 1025.1.
  service->update(capturing());
  env.fastForwardBy(10.0);
  EXPECT_TRUE(recorder.take().empty());
  env.fastForwardBy(4.8);  // 15 s after the renewal (1025.1), at the next tick (1025.5)
  EXPECT_TRUE(recorder.take().empty());
  env.fastForwardBy(0.6);
  // Capture ends with one report; after that, the letter reaches the application again.
  EXPECT_EQ(recorder.take(), (Lines{"health 16 @1"}));
  keyboard().keyDown(0);
  env.runUntilIdle();
  EXPECT_EQ(appEvents().size(), 1u);
}

TEST_F(GlobalHotkeyEventTapTest, CaptureWithoutAnyTapEndsOnceCreationWasTried) {
  platform::sim::AccessibilityWorld::shared().setTrusted(false);
  start(capturing());
  settle();
  // Without trust no tap can be made, so capture ends once creation has been tried, at generation
  // 0.
  EXPECT_EQ(recorder.take(), (Lines{"health 17 @0"}));
}

TEST_F(GlobalHotkeyEventTapTest, CaptureSnapshotGivenToARunningStartGetsADeadline) {
  start();
  settle();
  // A capture snapshot passed to start() on a running service gets the same 15 s limit as capture
  // given at start.
  service->start(capturing(), recorder.events(), recorder.health());
  env.runUntilIdle();
  keyboard().keyDown(0);
  env.runUntilIdle();
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @1", "event capture.captureUpdate 0 consumed @1"}));
  env.fastForwardBy(15.5);
  EXPECT_EQ(recorder.take(), (Lines{"health 16 @1"}));
  // Releasing key 0 and pressing key 1 lets the new key through to the application.
  keyboard().keyUp(0);
  keyboard().keyDown(1);
  env.runUntilIdle();
  ASSERT_FALSE(appEvents().empty());
  EXPECT_EQ(appEvents().back().keyCode, 1);
}

TEST_F(GlobalHotkeyEventTapTest, CaptureEndDoesNotOverwriteASnapshotStoredByStart) {
  start(capturing());
  settle();
  recorder.take();
  // The normal snapshot with escape cancel replaces capture, so the old capture deadline must not
  // end it 16 s later.
  service->start(normal(/*escape=*/true), recorder.events(), recorder.health());
  env.fastForwardBy(16.0);
  EXPECT_TRUE(recorder.take().empty());  // no capture end: the host's snapshot stands
  keyboard().keyDown(53);
  env.runUntilIdle();
  EXPECT_EQ(recorder.take(), (Lines{"event escapeCancel.pressed 53 consumed @1"}));
}

TEST_F(GlobalHotkeyEventTapTest, WorkPostedAfterARestartRunsOnTheNewThread) {
  start();
  settle();
  std::shared_ptr<platform::Thread> oldThread = recorder.threads().at(0);
  // Stop and start back to back, before the old thread has finished.
  service->stop();
  start();
  std::shared_ptr<platform::Thread> ranOn;
  // Work posted right after the restart must run on the new thread.
  service->performOnTapThread([&] { ranOn = platform::Thread::current(); });
  // A wake posted now must create nothing on the dying thread.
  platform::NotificationCenter::workspaceCenter().post(platform::kWorkspaceDidWakeNotification);
  env.fastForwardBy(1.0);
  ASSERT_TRUE(ranOn);
  EXPECT_NE(ranOn, oldThread);
  // The new thread is still running a second later.
  EXPECT_TRUE(ranOn->isExecuting());
  recorder.take();
  keyboard().modifierDown(63);
  env.runUntilIdle();
  // After the wake, the press lands at generation 3 on the new thread.
  EXPECT_EQ(recorder.take(), (Lines{"event dictation.pressed 63 consumed @3"}));
  EXPECT_EQ(recorder.threads().back(), ranOn);
}

TEST_F(GlobalHotkeyEventTapTest, AStartDuringTheLastCleanupOfAStopKeepsItsOwnHandlers) {
  // The old cycle's event handler holds its tap thread inside the cleanup's
  // release while the owner starts again.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool holding = false;
  };
  auto gate = std::make_shared<Gate>();
  Recorder old;
  auto holdOnRelease = [gate, inner = old.events()](const std::string& json) {
    inner(json);
    // Only the configurationStopped release blocks; earlier events pass straight through.
    if (json.find("configurationStopped") == std::string::npos) return;
    std::unique_lock lock(gate->mutex);
    // Marks that the old tap thread is now stuck here, then waits with no deadline until the test
    // opens the gate.
    gate->holding = true;
    while (!gate->open) platform::Clock::waitUntil(lock, gate->cv, platform::kDistantFuture);
  };
  service->start(normal(), holdOnRelease, old.health());
  settle();
  keyboard().modifierDown(63);
  env.runUntilIdle();
  service->stop();
  env.runUntilIdle();
  {
    std::lock_guard lock(gate->mutex);
    // Confirms that the old thread is inside the release before the new start.
    ASSERT_TRUE(gate->holding);
  }
  // Starts again while the old thread is still blocked in its cleanup.
  start();
  env.runUntilIdle();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  // Wakes the old thread so that its cleanup can finish.
  platform::Clock::notifyAll(gate->cv);
  settle();
  keyboard().modifierUp(63);
  env.runUntilIdle();
  keyboard().modifierDown(63);
  env.runUntilIdle();

  // The old recorder got its whole cycle, stop report included, and nothing from the new one.
  EXPECT_EQ(old.take(), (Lines{"health 2 hid @1", "event dictation.pressed 63 consumed @1",
                               "event dictation.released 63 configurationStopped @1", "health 13 @1"}));
  // The new cycle at generation 2 kept its own handlers after the old cleanup finished.
  EXPECT_EQ(recorder.take(), (Lines{"health 2 hid @2", "event dictation.pressed 63 consumed @2"}));
}

TEST_F(GlobalHotkeyEventTapTest, BlocksWaitingForTheThreadRunInPostingOrder) {
  // Repeated twenty times because the ordering depends on thread timing.
  for (int round = 0; round < 20; ++round) {
    std::mutex mutex;
    std::vector<int> order;
    auto note = [&](int n) {
      return [&, n] {
        std::lock_guard lock(mutex);
        order.push_back(n);
      };
    };
    // Blocks posted while stopped wait for the next thread and must run before block 3, which is
    // posted after start.
    service->performOnTapThread(note(1));
    service->performOnTapThread(note(2));
    start();
    service->performOnTapThread(note(3));
    env.runUntilIdle();
    service->performOnTapThread(note(4));
    env.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4})) << "round " << round;
    // Each round ends with a stop, so the next round's first blocks are again posted before any
    // thread exists.
    service->stop();
    env.runUntilIdle();
  }
}

}  // namespace
}  // namespace earlink
