/*
 * Tests the shared Apple event manager against the simulated window world. QuitHandler is a
 * runtime-registered class that records each event it gets and the manager's current event during
 * the call. Each test installs it for the quit event, sends a simulated event and checks the
 * delivery record: handled, replied, reply error and reply time. The fixture resets the shared
 * world before and after each test, so handlers and suspensions from one test cannot reach the
 * next. The suspension tests show that a suspended reply waits for resume, and that suspension ids
 * depend on a world setting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/runtime/Runtime.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

using sim::WindowWorld;

// A quit handler whose behaviour the test sets per case.
class QuitHandler : public runtime::Object {
 public:
  static std::shared_ptr<runtime::Class> cls() {
    // The function-local static registers the class once, and every later test reuses it. The
    // implementation is built from the appleEventHandlerSelector signature, so its shape matches
    // what the manager calls.
    static const auto made = runtime::registerClass({
        .name = "AppleEventManagerTestHandler",
        .methods = {{"handle:withReply:",
                     appleEventHandlerSelector("handle:withReply:").implementation(
                         [](runtime::Object& self, const runtime::Id& event, const runtime::Id&) {
                           // The runtime passes the receiver as a plain Object. This cast holds
                           // because only QuitHandler's constructor creates objects of this class.
                           auto& handler = static_cast<QuitHandler&>(self);
                           handler.events.push_back(event);
                           // This is captured during the call because the manager clears its
                           // current event once the handler returns, as the first test checks.
                           handler.currentWhileHandling = AppleEventManager::shared().currentAppleEvent();
                           // body lets a test run extra code inside the handler, such as
                           // suspending the event. When it is empty, the handler only records.
                           if (handler.body) handler.body();
                         }),
                     std::string(kAppleEventHandlerTypeEncoding)}},
    });
    return made;
  }
  QuitHandler() : Object(cls()) {}
  std::vector<runtime::Id> events;
  runtime::Id currentWhileHandling;
  std::function<void()> body;
};

class AppleEventManagerTest : public ::testing::Test {
 protected:
  // Both the constructor and the destructor reset, so handlers, suspensions and counters never
  // carry over between tests.
  AppleEventManagerTest() { sim::AppKitWorld::shared().reset(); }
  ~AppleEventManagerTest() override { sim::AppKitWorld::shared().reset(); }
  testing::Environment env;
  AppleEventManager& manager = AppleEventManager::shared();
};

TEST_F(AppleEventManagerTest, HandlerGetsTheCurrentEventAndTheReplyGoesOutWhenItReturns) {
  auto handler = std::make_shared<QuitHandler>();
  manager.setEventHandler(handler, "handle:withReply:", kCoreEventClass, kAEQuitApplication);
  auto delivery = WindowWorld::sendQuitAppleEvent();
  EXPECT_TRUE(delivery->handled);
  EXPECT_TRUE(delivery->replied);
  EXPECT_FALSE(delivery->replyError);
  // The event is current only while the handler runs: it matches here and is null afterwards.
  EXPECT_EQ(handler->currentWhileHandling, delivery->event);
  EXPECT_EQ(manager.currentAppleEvent(), nullptr);
  // Another event id has no handler.
  EXPECT_EQ(WindowWorld::sendAppleEvent(kCoreEventClass, 0x6f617070)->replyError, kAEEventNotHandledError);
}

// The manager holds its handler weakly. After the last strong reference goes, the registration
// remains but its handler is null. A delivery is then not handled, yet it is still replied to.
TEST_F(AppleEventManagerTest, TheManagerDoesNotKeepItsHandlerAlive) {
  auto handler = std::make_shared<QuitHandler>();
  manager.setEventHandler(handler, "handle:withReply:", kCoreEventClass, kAEQuitApplication);
  handler.reset();
  auto registration = manager.eventHandler(kCoreEventClass, kAEQuitApplication);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->handler, nullptr);
  auto delivery = WindowWorld::sendQuitAppleEvent();
  EXPECT_FALSE(delivery->handled);
  EXPECT_TRUE(delivery->replied);
  // Removing the registration clears it entirely, unlike dropping the handler, which leaves an
  // empty entry.
  manager.removeEventHandler(kCoreEventClass, kAEQuitApplication);
  EXPECT_FALSE(manager.eventHandler(kCoreEventClass, kAEQuitApplication));
}

TEST_F(AppleEventManagerTest, ASuspendedEventIsAnsweredOnlyWhenResumed) {
  auto handler = std::make_shared<QuitHandler>();
  std::optional<AppleEventManager::SuspensionID> suspension;
  handler->body = [&] { suspension = manager.suspendCurrentAppleEvent(); };
  manager.setEventHandler(handler, "handle:withReply:", kCoreEventClass, kAEQuitApplication);
  auto delivery = WindowWorld::sendQuitAppleEvent();
  ASSERT_TRUE(suspension);
  EXPECT_FALSE(delivery->replied);
  // The clock moves 2 ahead so that the reply time checked below must be the resume time, not the
  // send time.
  env.fastForwardBy(2);
  // This makes the suspended event and its reply current again, outside any handler.
  manager.setCurrentAppleEventAndReplyBySuspensionID(*suspension);
  EXPECT_EQ(manager.currentAppleEvent(), delivery->event);
  EXPECT_EQ(manager.currentReplyAppleEvent(), delivery->reply);
  // Resuming sends the reply at the current time and clears the current event.
  manager.resumeWithSuspensionID(*suspension);
  EXPECT_TRUE(delivery->replied);
  EXPECT_EQ(delivery->replyTime, env.now());
  EXPECT_EQ(manager.currentAppleEvent(), nullptr);
  // A second resume with a used id changes nothing in the delivery, but it still reaches the
  // world, so the resume count is 2.
  manager.resumeWithSuspensionID(*suspension);  // used: nothing
  EXPECT_EQ(WindowWorld::resumeCallCount(), 2);
}

TEST_F(AppleEventManagerTest, WithoutIdentifiersTheEventIsAnsweredAsUsual) {
  // With no identifier from the world, suspension yields an empty optional and the event is
  // answered when the handler returns.
  WindowWorld::setSuspensionGivesIdentifier(false);
  auto handler = std::make_shared<QuitHandler>();
  // Starting at 99 proves the handler really overwrote it with an empty optional.
  std::optional<AppleEventManager::SuspensionID> suspension = 99;
  handler->body = [&] { suspension = manager.suspendCurrentAppleEvent(); };
  manager.setEventHandler(handler, "handle:withReply:", kCoreEventClass, kAEQuitApplication);
  EXPECT_TRUE(WindowWorld::sendQuitAppleEvent()->replied);
  EXPECT_FALSE(suspension);
  // Outside a handler there is no current event to suspend.
  EXPECT_FALSE(manager.suspendCurrentAppleEvent());  // outside a handler: none
}

}  // namespace
}  // namespace platform
