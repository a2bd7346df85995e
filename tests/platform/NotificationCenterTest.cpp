/*
 * Checks how `NotificationCenter` delivers posts to observers, using the virtual-time
 * `testing::Environment` to drive threads and queues to idle. An observer with no queue runs
 * inside `post` on the posting thread. One with a queue gets a later delivery on that queue.
 * Observers filter by name, where an empty name matches all names, and by sender identity. A
 * removal also cancels deliveries that are already queued. `postObject` carries a shared object
 * that stays alive until it is delivered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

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
  // The post happens on a separate platform thread, so the caller's thread can be compared with
  // the thread the handler saw.
  auto poster = Thread::make([&] { center.post("co.orvane.macBridge.systemDidWake"); });
  poster->start();
  // Lets the poster thread run to its end before the results are checked.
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
  // Passing `Queue::main()` defers the handler to the main queue, even though the post comes from
  // another thread.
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

// Three posts: A from x, A from y, and B. The `A` observer counts 2. The empty-name observer
// counts all 3. The observer tied to x counts only the first post.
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
  // After removal the `A` observer gets nothing more, so its count stays 2.
  center.post("A");
  EXPECT_EQ(a, 2);
}

// The post queues a delivery on main. Removing the observer before the queue drains must drop that
// delivery.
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

namespace platform {
namespace {

// The 7 lets the test tell the delivered object apart from a default one.
struct Sender {
  int value = 7;
};

// Both posts match the identity-filtered observer through the raw pointer, which gives 2. Only
// `postObject` attaches the shared object, so the queued observer receives one object and one
// null. `senderAs<int>` yields null for the wrong type. The queued delivery keeps the object alive
// after the local pointer is reset, until the test drops its own copies.
TEST(NotificationCenterTest, PostedObjectTravelsWithTheNotificationAndLivesUntilDelivered) {
  testing::Environment env;
  NotificationCenter center;
  auto sender = std::make_shared<Sender>();
  std::weak_ptr<Sender> weak = sender;
  std::vector<std::shared_ptr<Sender>> received;
  bool wrongTypeIsNull = false;
  int matchedByIdentity = 0;
  center.addObserver("co.example.object", nullptr, Queue::main(), [&](const Notification& n) {
    received.push_back(n.senderAs<Sender>());
    wrongTypeIsNull = n.senderAs<int>() == nullptr;
  });
  center.addObserver("co.example.object", sender.get(), nullptr, [&](const Notification&) { ++matchedByIdentity; });
  center.postObject("co.example.object", sender);
  center.post("co.example.object", sender.get());  // identity only
  sender.reset();
  EXPECT_FALSE(weak.expired());  // the queued delivery holds it
  env.runUntilIdle();
  EXPECT_EQ(matchedByIdentity, 2);
  EXPECT_TRUE(wrongTypeIsNull);
  ASSERT_EQ(received.size(), 2u);
  ASSERT_NE(received[0], nullptr);
  EXPECT_EQ(received[0]->value, 7);
  EXPECT_EQ(received[1], nullptr);  // the identity-only post carries no object
  received.clear();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace platform
