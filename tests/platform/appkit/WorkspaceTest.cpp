/*
 * Checks the simulated workspace layer against state staged in the shared AppKit world. It covers
 * the frontmost application, termination and wake notifications, activation of the current
 * application, URL handler lookup with asynchronous opening, and local event monitors. The fixture
 * resets the AppKit and accessibility worlds around each test. The testing environment supplies
 * virtual time, so scheduled changes happen only when a test fast-forwards or runs until idle.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

using sim::AppKitWorld;

// The constructor resets both worlds so nothing leaks in from an earlier test. The destructor
// first drains pending work so callbacks scheduled here fire against this test's world, then
// resets again.
class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
  }
  ~WorkspaceTest() override {
    env.runUntilIdle();
    AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
  }
  testing::Environment env;
  Workspace& workspace = Workspace::shared();
};

TEST_F(WorkspaceTest, FrontmostApplicationChangesAtAScheduledVirtualTime) {
  auto editor = sim::SimApplication::launch({601, "com.example.editor", "file:///Applications/Editor.app/", "Editor"});
  auto browser = sim::SimApplication::launch({602, "org.mozilla.firefox", std::nullopt, "Firefox"});
  EXPECT_EQ(workspace.frontmostApplication(), nullptr);
  editor->activate();
  EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), 601);
  // The switch to process 602 is queued 0.1 virtual seconds ahead. After 0.099 seconds process 601
  // is still frontmost, and the extra 0.001 reaches exactly 0.1, by which point the switch has
  // happened.
  AppKitWorld::shared().setFrontmostAfter(0.1, 602);
  env.fastForwardBy(0.099);
  EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), 601);
  env.fastForwardBy(0.001);
  EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier(), "org.mozilla.firefox");
  EXPECT_EQ(RunningApplication::withProcessIdentifier(601)->bundleURL(), "file:///Applications/Editor.app/");
  EXPECT_EQ(workspace.runningApplications().size(), 2u);
}

TEST_F(WorkspaceTest, TerminationIsAnnouncedWithTheApplication) {
  auto app = sim::SimApplication::launch({603, "com.example.chat", std::nullopt, "Chat"});
  app->activate();
  std::shared_ptr<RunningApplication> announced;
  // The observer is removed before the environment runs any queued work, so the checks below pass
  // only if terminate() posts the notification synchronously.
  auto token = workspace.notificationCenter().addObserver(
      kWorkspaceDidTerminateApplicationNotification, nullptr, nullptr,
      [&](const Notification& n) { announced = workspace.applicationOf(n); });
  app->terminate();
  workspace.notificationCenter().removeObserver(token);
  ASSERT_NE(announced, nullptr);
  EXPECT_EQ(announced->processIdentifier(), 603);
  EXPECT_TRUE(announced->isTerminated());
  // Termination clears the frontmost slot and drops the process both from lookup by identifier and
  // from the accessibility world.
  EXPECT_EQ(workspace.frontmostApplication(), nullptr);
  EXPECT_EQ(RunningApplication::withProcessIdentifier(603), nullptr);
  EXPECT_EQ(sim::AccessibilityWorld::shared().application(603), nullptr);
}

TEST_F(WorkspaceTest, DidWakeReachesObservers) {
  int wakes = 0;
  auto token = workspace.notificationCenter().addObserver(kWorkspaceDidWakeNotification, nullptr, nullptr,
                                                          [&](const Notification&) { ++wakes; });
  // Delivery must be synchronous, because the observer is removed on the next line without running
  // the environment; exactly one call is expected.
  AppKitWorld::shared().postDidWake();
  workspace.notificationCenter().removeObserver(token);
  EXPECT_EQ(wakes, 1);
}

TEST_F(WorkspaceTest, CurrentApplicationUnhideAndActivateAreRecorded) {
  AppKitWorld::shared().setCurrentApplication("co.orvane.companion", "file:///Applications/Companion.app/");
  auto current = RunningApplication::current();
  EXPECT_TRUE(current->unhide());
  EXPECT_TRUE(current->activateWithOptions(kApplicationActivateAllWindows));
  // Each call is logged in order with the process identifier, and the activation record text
  // carries the options that were passed.
  EXPECT_EQ(AppKitWorld::shared().activationRecords(),
            (std::vector<AppKitWorld::ActivationRecord>{{current->processIdentifier(), "unhide"},
                                                        {current->processIdentifier(), "activateWithOptions:1"}}));
  EXPECT_EQ(workspace.frontmostApplication(), current);
}

TEST_F(WorkspaceTest, OpenAndMailLookupCompleteOnTheWorkspaceThread) {
  AppKitWorld::shared().setCurrentApplication("co.orvane.companion", "file:///Applications/Companion.app/");
  EXPECT_EQ(workspace.URLForApplicationToOpenURL("mailto:"), std::nullopt);
  AppKitWorld::shared().setMailHandler("file:///Applications/Mail.app/");
  EXPECT_EQ(workspace.URLForApplicationToOpenURL("mailto:"), "file:///Applications/Mail.app/");

  struct Result {
    bool onMain;
    bool opened;
    std::optional<std::string> error;
  };
  std::vector<Result> results;
  // The completion may run on a thread other than the main one, so results is guarded by this
  // mutex.
  std::mutex mutex;
  auto record = [&](std::shared_ptr<RunningApplication> app, std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    results.push_back({Thread::isMainThread(), app != nullptr, error});
  };
  workspace.openApplicationAtURL("file:///Applications/Companion.app/", {true, false}, record);
  workspace.openApplicationAtURL("file:///Applications/Mail.app/", {}, record);
  env.runUntilIdle();
  std::unique_lock lock(mutex);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].onMain);
  EXPECT_TRUE(results[0].opened);
  EXPECT_FALSE(results[0].error);
  EXPECT_FALSE(results[1].opened);
  EXPECT_TRUE(results[1].error);
  // The world logs each open request with the configuration it was given, here the {true, false}
  // pair from the first call.
  EXPECT_EQ(AppKitWorld::shared().openRecords()[0],
            (AppKitWorld::OpenRecord{"file:///Applications/Companion.app/", {true, false}}));

  // The lock must be released before the next open, because record takes the same mutex on the
  // completion thread and runUntilIdle would otherwise wait on it forever.
  lock.unlock();
  AppKitWorld::shared().setOpenFailure("Launch Services refused");
  workspace.openApplicationAtURL("file:///Applications/Companion.app/", {}, record);
  env.runUntilIdle();
  lock.lock();
  EXPECT_EQ(results.back().error, "Launch Services refused");
}

TEST_F(WorkspaceTest, LocalMonitorsSeeMatchingEventsAndMaySwallowThem) {
  std::vector<EventType> seen;
  const EventMask mouse = eventMaskFromType(EventType::LeftMouseDown) | eventMaskFromType(EventType::LeftMouseUp) |
                          eventMaskFromType(EventType::LeftMouseDragged);
  EXPECT_EQ(mouse, 0x46u);
  auto token = Event::addLocalMonitorForEventsMatchingMask(mouse, [&](std::shared_ptr<Event> event) {
    seen.push_back(event->type);
    // Returning nullptr swallows the event; returning it lets it continue to the caller of
    // dispatch.
    return event->type == EventType::LeftMouseUp ? nullptr : event;
  });
  EXPECT_EQ(AppKitWorld::shared().localMonitorMasks(), std::vector<EventMask>{0x46});
  auto event = std::make_shared<Event>();
  // A default-constructed event has type LeftMouseDown, which is in the mask, so the monitor sees
  // it and passes it through. A KeyDown event is outside the mask and comes back without the
  // monitor being called.
  EXPECT_EQ(AppKitWorld::shared().dispatchLocalEvent(event), event);
  event->type = EventType::KeyDown;
  EXPECT_EQ(AppKitWorld::shared().dispatchLocalEvent(event), event);
  event->type = EventType::LeftMouseUp;
  // LeftMouseUp matches and the monitor returns nullptr, so dispatch returns nullptr.
  EXPECT_EQ(AppKitWorld::shared().dispatchLocalEvent(event), nullptr);
  EXPECT_EQ(seen, (std::vector<EventType>{EventType::LeftMouseDown, EventType::LeftMouseUp}));
  Event::removeMonitor(token);
  EXPECT_TRUE(AppKitWorld::shared().localMonitorMasks().empty());
}

}  // namespace
}  // namespace platform
