#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

TEST(NotificationCenterTest, SynchronousObserverRunsOnThePostingThread) {
  testing::Environment env;
  NotificationCenter center;
  std::shared_ptr<Thread> deliveredOn;
  bool delivered = false;
  auto token = center.addObserver("co.orvane.macBridge.systemDidWake", nullptr, nullptr, [&](const Notification& n) {
    deliveredOn = Thread::current();
    delivered = n.name == "co.orvane.macBridge.systemDidWake";
  });
  auto poster = Thread::make([&] { center.post("co.orvane.macBridge.systemDidWake"); });
  poster->start();
  env.runUntilIdle();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(deliveredOn, poster);
  center.removeObserver(token);
}

TEST(NotificationCenterTest, QueueObserverRunsOnItsQueueLater) {
  testing::Environment env;
  NotificationCenter center;
  bool onMain = false;
  std::string reason;
  center.addObserver("co.orvane.macBridge.homeWindowCloseOverrideFailed", nullptr, Queue::main(),
                     [&](const Notification& n) {
                       onMain = Thread::isMainThread();
                       reason = n.userInfo.value("reason", "");
                     });
  auto poster = Thread::make(
      [&] { center.post("co.orvane.macBridge.homeWindowCloseOverrideFailed", nullptr, {{"reason", "no window"}}); });
  poster->start();
  env.runUntilIdle();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(reason, "no window");
}

TEST(NotificationCenterTest, FiltersByNameAndSenderAndStopsAfterRemoval) {
  testing::Environment env;
  NotificationCenter center;
  int a = 0, any = 0, fromX = 0;
  int x = 0, y = 0;
  auto ta = center.addObserver("A", nullptr, nullptr, [&](const Notification&) { ++a; });
  center.addObserver("", nullptr, nullptr, [&](const Notification&) { ++any; });
  center.addObserver("A", &x, nullptr, [&](const Notification&) { ++fromX; });
  center.post("A", &x);
  center.post("A", &y);
  center.post("B");
  EXPECT_EQ(a, 2);
  EXPECT_EQ(any, 3);
  EXPECT_EQ(fromX, 1);
  center.removeObserver(ta);
  center.post("A");
  EXPECT_EQ(a, 2);
}

TEST(NotificationCenterTest, RemovedObserverMissesDeliveriesAlreadyQueued) {
  testing::Environment env;
  NotificationCenter center;
  int count = 0;
  auto token = center.addObserver("A", nullptr, Queue::main(), [&](const Notification&) { ++count; });
  center.post("A");
  center.removeObserver(token);
  env.runUntilIdle();
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace platform
