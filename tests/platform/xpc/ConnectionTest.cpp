/*
 * Tests the XPC connection layer against an in-process echo service that runs on virtual time, so
 * nothing happens until `env.runUntilIdle()` drains the queues. The fixture installs the service
 * so that each launch builds a fresh `EchoListenerDelegate`. `makeClient` wires a client with the
 * echo interfaces and a `RecordingDispatcher`, and teardown invalidates every client before the
 * services are reset. Tests send through proxies, run the environment, then compare the ordered
 * `Trace` of replies, errors and handlers, and check that none of them ran off its connection's
 * queue. A parametrized suite and two hand-driven listeners cover mismatched interfaces and the
 * order in which connections are offered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/testing/Environment.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/Listener.h"
#include "platform/xpc/XPCServices.h"
#include "tests/platform/xpc/EchoProtocol.h"

namespace platform::xpc {
namespace {

using testsupport::EchoListenerDelegate;
using testsupport::kEchoServiceName;
using testsupport::RecordingDispatcher;

// What a test saw, in order, on which queue.
struct Trace {
  // Guards `events`, since handlers of different connections may record from different queues.
  std::mutex mutex;
  std::vector<std::string> events;
  // Sticky: becomes true if any single recorded event ran while its connection's queue was not
  // current. It is atomic because it is written outside the lock.
  std::atomic<bool> offQueue{false};
  // Builds a handler that records `what` when called. It holds the connection it is installed on,
  // so both stay alive until that connection drops its handlers on invalidation.
  std::function<void()> note(std::shared_ptr<Connection> c, std::string what) {
    return [this, c, what] { add(c, what); };
  }
  void add(const std::shared_ptr<Connection>& c, const std::string& what) {
    // The queue is checked before the lock is taken, so the check reflects the thread the handler
    // actually runs on.
    if (!c->queue()->isCurrent()) offQueue = true;
    std::lock_guard lock(mutex);
    events.push_back(what);
  }
  // Returns a copy under the lock, so tests can compare it while handlers may still append.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// In-process echo service on virtual time; every launch gets a fresh
// delegate, as every launched process would.
class XPCConnectionTest : public ::testing::Test {
 protected:
  XPCConnectionTest() {
    // Runs once per launch of the service. Each launch appends its delegate, so `delegate(n)` is
    // the delegate of the (n+1)-th launch.
    sim::XPCServices::install(kEchoServiceName, [this](const std::shared_ptr<Listener>& listener) {
      auto delegate = std::make_shared<EchoListenerDelegate>();
      {
        // `delegate()` reads this list from the test body, so writes take the same mutex.
        std::lock_guard lock(mutex_);
        delegates_.push_back(delegate);
      }
      // The delegate is set before resume, so no connection can be offered to a listener without
      // one.
      listener->setDelegate(delegate);
      listener->resume();
    });
  }
  // Order matters. Invalidating clients first lets their handlers, which point at `trace`, run
  // while `trace` still exists. The first drain delivers them, reset tears the services down, and
  // the second drain finishes that teardown before members are destroyed.
  ~XPCConnectionTest() override {
    for (auto& c : clients_) c->invalidate();
    env.runUntilIdle();
    sim::XPCServices::reset();
    env.runUntilIdle();
  }

  // Leaves the client suspended, so each test chooses when it resumes. The recorder's index
  // matches the client's index in `clients_`.
  std::shared_ptr<Connection> makeClient() {
    auto c = Connection::makeWithServiceName(kEchoServiceName);
    c->setRemoteObjectInterface(testsupport::echoServiceInterface());
    c->setExportedInterface(testsupport::echoClientInterface());
    auto recorder = std::make_shared<RecordingDispatcher>(c);
    recorders_.push_back(recorder);
    c->setExportedObject(recorder);
    clients_.push_back(c);
    return c;
  }
  // Returns null when the service has not launched that many times. For example, a client that
  // never sent anything leaves `delegate(0)` null.
  std::shared_ptr<EchoListenerDelegate> delegate(std::size_t launch = 0) {
    std::lock_guard lock(mutex_);
    return launch < delegates_.size() ? delegates_[launch] : nullptr;
  }
  // Uses `at()`, so asking for a client that was never made throws instead of reading past the
  // end.
  std::shared_ptr<RecordingDispatcher> recorder(std::size_t i = 0) { return recorders_.at(i); }

  testing::Environment env;
  // Outlives every handler: connections are invalidated before it goes.
  Trace trace;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EchoListenerDelegate>> delegates_;
  std::vector<std::shared_ptr<RecordingDispatcher>> recorders_;
  std::vector<std::shared_ptr<Connection>> clients_;
};

TEST_F(XPCConnectionTest, ReplyArrivesOnTheConnectionQueueNeverInsideTheSend) {
  auto c = makeClient();
  c->resume();
  // Stays 0 after resume, because no message has made the service launch yet.
  EXPECT_EQ(c->processIdentifier(), 0);
  c->remoteObjectProxy()->send("echo:reply:", plist::Value::array({"hello"}), [&](const Arguments& a) {
    trace.add(c, "reply " + a.string(0));
  });
  // Until the environment runs, the trace is still empty, so the reply cannot have run inside
  // `send`.
  env.runUntilIdle();
  EXPECT_EQ(trace.all(), std::vector<std::string>{"reply hello"});
  EXPECT_FALSE(trace.offQueue);
  // After the reply the pid matches the launched instance and is no longer 0.
  EXPECT_EQ(c->processIdentifier(), sim::XPCServices::runningProcessIdentifier(kEchoServiceName));
  EXPECT_NE(c->processIdentifier(), 0);
  // The listener's decision ran off the main thread.
  EXPECT_FALSE(delegate()->calledOnMainThread());
}

TEST_F(XPCConnectionTest, MessagesArriveInSendOrderInBothDirections) {
  auto c = makeClient();
  c->resume();
  auto proxy = c->remoteObjectProxy();
  // Messages 1..40 go out before anything is delivered, so the service must see them in exactly
  // this order.
  for (std::uint64_t i = 1; i <= 40; ++i) proxy->send("note:", plist::Value::array({i}));
  // Events the service sends before its reply reach the client before it.
  proxy->send("emit:count:", plist::Value::array({"x", 5}));
  proxy->send("echo:reply:", plist::Value::array({"after"}), [&](const Arguments&) { trace.add(c, "reply"); });
  // Installed after the sends but before the drain; nothing is delivered earlier, so every event
  // is still caught.
  recorder()->onEvent = [&] { trace.add(c, "event"); };
  env.runUntilIdle();

  auto received = delegate()->service()->received();
  // 42 = 40 `note:` messages, plus `emit:count:`, plus `echo:reply:`.
  ASSERT_EQ(received.size(), 42u);
  for (std::uint64_t i = 0; i < 40; ++i) {
    EXPECT_EQ(received[i].selector, "note:");
    // Entry i carries i + 1 because the loop that sent them counted from 1.
    EXPECT_EQ(received[i].arguments, plist::Value::array({i + 1}));
    EXPECT_TRUE(received[i].onConnectionQueue);
  }
  auto events = recorder()->received();
  ASSERT_EQ(events.size(), 5u);
  for (std::uint64_t i = 0; i < 5; ++i) {
    // The service numbers events 1..count, here 1..5.
    EXPECT_EQ(events[i].arguments, plist::Value::array({i + 1}));
    EXPECT_TRUE(events[i].onConnectionQueue);
  }
  // All five events come before the reply, because the service sent them while handling
  // `emit:count:`, ahead of the later `echo:reply:`.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"event", "event", "event", "event", "event", "reply"}));
}

TEST_F(XPCConnectionTest, MessagesSentBeforeResumeWaitForIt) {
  auto c = makeClient();
  bool replied = false;
  // Queued on the suspended connection: it neither launches the service nor replies while
  // suspended.
  c->remoteObjectProxy()->send("echo:reply:", plist::Value::array({"early"}),
                               [&](const Arguments&) { replied = true; });
  env.runUntilIdle();
  // The drain launched nothing, so messages wait for resume instead of starting the service.
  EXPECT_EQ(sim::XPCServices::launchCount(kEchoServiceName), 0u);
  EXPECT_FALSE(replied);
  c->resume();
  env.runUntilIdle();
  EXPECT_TRUE(replied);
  // Resume launched the service exactly once and delivered the waiting message.
  EXPECT_EQ(sim::XPCServices::launchCount(kEchoServiceName), 1u);
}

TEST_F(XPCConnectionTest, AReplyRunsAtMostOnce) {
  auto c = makeClient();
  c->resume();
  int replies = 0;
  int errors = 0;
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error&) { ++errors; });
  // The service stores this reply under key 7 and does not answer it yet.
  proxy->send("hold:reply:", plist::Value::array({7}), [&](const Arguments&) { ++replies; });
  env.runUntilIdle();
  EXPECT_EQ(replies, 0);
  // The service calls the held reply twice.
  proxy->send("release:", plist::Value::array({7}));
  env.runUntilIdle();
  // `EchoService` calls the released reply twice, yet the block runs once.
  EXPECT_EQ(replies, 1);
  c->invalidate();
  env.runUntilIdle();
  // An answered reply is finished: invalidation neither reruns it nor reports it to the error
  // handler.
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(errors, 0);
}

TEST_F(XPCConnectionTest, InvalidationRunsEveryPendingErrorHandlerThenTheHandlerOnce) {
  auto c = makeClient();
  c->setInvalidationHandler(trace.note(c, "invalidated"));
  c->setInterruptionHandler(trace.note(c, "interrupted"));
  c->resume();
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error& e) {
    trace.add(c, e.code == Error::Code::Invalidated ? "error invalidated" : "error other");
  });
  for (std::uint64_t i = 1; i <= 3; ++i) {
    // Three replies stay held by the service and are still pending when the connection is
    // invalidated.
    proxy->send("hold:reply:", plist::Value::array({i}), [&](const Arguments&) { trace.add(c, "reply"); });
  }
  env.runUntilIdle();
  // Repeated invalidation, both immediate and after a drain, must still run the invalidation
  // handler only once. The interruption handler never runs.
  c->invalidate();
  c->invalidate();
  env.runUntilIdle();
  c->invalidate();
  env.runUntilIdle();
  // Each of the three pending replies ends in the error handler with `Invalidated`, and only then
  // does the invalidation handler run.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"error invalidated", "error invalidated", "error invalidated",
                                                   "invalidated"}));
  EXPECT_FALSE(trace.offQueue);
  EXPECT_TRUE(c->isInvalidated());

  // Sending on an invalidated connection fails asynchronously.
  proxy->send("note:", plist::Value::array({1}));
  env.runUntilIdle();
  // The proxy still reaches its error handler after invalidation, again with `Invalidated`.
  EXPECT_EQ(trace.all().back(), "error invalidated");
}

TEST_F(XPCConnectionTest, HandlersNeverRunInsideTheCallThatCausedThem) {
  auto c = makeClient();
  c->setInvalidationHandler(trace.note(c, "invalidated"));
  c->resume();
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error&) { trace.add(c, "error"); });
  std::vector<std::string> seenInside;
  // From the connection's own queue, so that nothing else can run meanwhile.
  c->queue()->async([&] {
    proxy->send("noSuchSelector:", plist::Value::array());
    proxy->send("hold:reply:", plist::Value::array({1}), [](const Arguments&) {});
    c->invalidate();
    proxy->send("note:", plist::Value::array({1}));
    seenInside = trace.all();
  });
  env.runUntilIdle();
  EXPECT_TRUE(seenInside.empty());
  // Order: the rejected unknown selector, the held reply cut off by invalidation, the invalidation
  // handler, then the send made after invalidation.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"error", "error", "invalidated", "error"}));
}

TEST_F(XPCConnectionTest, InvalidationLetsGoOfTheExportedObjectAndHandlers) {
  auto c = makeClient();
  // `recorder()` still holds it here; clearing `recorders_` next leaves the connection as the only
  // owner.
  std::weak_ptr<RecordingDispatcher> exported = recorder();
  recorders_.clear();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weakToken = token;
  // The token lives only in this handler once `token` is reset, so its expiry shows the handler
  // itself was released.
  c->setInvalidationHandler([token] {});
  token.reset();
  c->resume();
  c->invalidate();
  env.runUntilIdle();
  // `clients_` still holds `c`, so both expiries come from invalidation dropping references, not
  // from the connection being destroyed.
  EXPECT_TRUE(exported.expired());
  EXPECT_TRUE(weakToken.expired());
}

TEST_F(XPCConnectionTest, ServiceDeathInterruptsAndTheNextMessageReachesAFreshInstance) {
  auto c = makeClient();
  c->setInterruptionHandler(trace.note(c, "interrupted"));
  c->setInvalidationHandler(trace.note(c, "invalidated"));
  c->resume();
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error& e) {
    trace.add(c, e.code == Error::Code::Interrupted ? "error interrupted" : "error other");
  });
  proxy->send("hold:reply:", plist::Value::array({1}), [&](const Arguments&) { trace.add(c, "reply"); });
  env.runUntilIdle();
  const int firstPid = c->processIdentifier();
  ASSERT_NE(firstPid, 0);

  // Kills the running instance while the reply to `hold:reply:` is still pending.
  sim::XPCServices::terminate(kEchoServiceName);
  env.runUntilIdle();
  // The pending reply fails with `Interrupted` before the interruption handler runs. The
  // connection is not invalidated, so it can be used again.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"error interrupted", "interrupted"}));
  EXPECT_FALSE(c->isInvalidated());

  proxy->send("echo:reply:", plist::Value::array({"again"}), [&](const Arguments& a) { trace.add(c, a.string(0)); });
  env.runUntilIdle();
  EXPECT_EQ(trace.all().back(), "again");
  // The next message relaunched the service: the second launch has a new pid, which the connection
  // now reports.
  EXPECT_EQ(sim::XPCServices::launchCount(kEchoServiceName), 2u);
  EXPECT_NE(c->processIdentifier(), firstPid);
  EXPECT_EQ(c->processIdentifier(), sim::XPCServices::runningProcessIdentifier(kEchoServiceName));
}

TEST_F(XPCConnectionTest, ListenerRefusesASecondConnectionWhileTheFirstKeepsWorking) {
  auto first = makeClient();
  auto second = makeClient();
  first->setInvalidationHandler(trace.note(first, "first invalidated"));
  second->setInvalidationHandler(trace.note(second, "second invalidated"));
  second->setInterruptionHandler(trace.note(second, "second interrupted"));
  first->resume();
  second->resume();
  first->remoteObjectProxy()->send("echo:reply:", plist::Value::array({"one"}),
                                   [&](const Arguments& a) { trace.add(first, a.string(0)); });
  env.runUntilIdle();
  // The service is already running, so `second` goes to the same instance, and its delegate
  // refuses it because it already has a service.
  second->remoteObjectProxyWithErrorHandler([&](const Error& e) {
    trace.add(second, e.code == Error::Code::Invalidated ? "second error invalidated" : "second error other");
  })->send("echo:reply:", plist::Value::array({"two"}), [&](const Arguments& a) { trace.add(second, a.string(0)); });
  env.runUntilIdle();
  first->remoteObjectProxy()->send("echo:reply:", plist::Value::array({"three"}),
                                   [&](const Arguments& a) { trace.add(first, a.string(0)); });
  env.runUntilIdle();

  // A refused connection is invalidated, not interrupted: its pending reply fails with
  // `Invalidated`, and `first` keeps working afterwards.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"one", "second error invalidated", "second invalidated", "three"}));
  // Two offers but one launch; only "one" and "three" reached the service, and the refused client
  // never got a pid.
  EXPECT_EQ(delegate()->offered(), 2);
  EXPECT_EQ(second->processIdentifier(), 0);
  EXPECT_EQ(sim::XPCServices::launchCount(kEchoServiceName), 1u);
  EXPECT_EQ(delegate()->service()->received().size(), 2u);
}

TEST_F(XPCConnectionTest, AnUnknownServiceInvalidatesTheConnection) {
  // No service is installed under this name, and no `makeClient` is used, so the fixture teardown
  // does not track this connection.
  auto c = Connection::makeWithServiceName("test.platform.xpc.nobody");
  c->setRemoteObjectInterface(testsupport::echoServiceInterface());
  c->setInvalidationHandler(trace.note(c, "invalidated"));
  c->resume();
  c->remoteObjectProxyWithErrorHandler([&](const Error&) { trace.add(c, "error"); })
      ->send("echo:reply:", plist::Value::array({"x"}), [&](const Arguments&) { trace.add(c, "reply"); });
  env.runUntilIdle();
  // The pending reply fails, then the connection is invalidated, because there is nothing to
  // interrupt or relaunch.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"error", "invalidated"}));
}

TEST_F(XPCConnectionTest, OutgoingMessagesThatDoNotFitTheInterfaceAreNotSent) {
  auto c = makeClient();
  c->resume();
  std::vector<Error::Code> errors;
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error& e) { errors.push_back(e.code); });
  // The sender learns at once that nothing left.
  EXPECT_FALSE(proxy->send("note:", plist::Value::array({"not a number"})));
  // Undeclared selector.
  EXPECT_FALSE(proxy->send("noSuchSelector:", plist::Value::array({1})));
  // `echo:reply:` takes a reply block and none is given.
  EXPECT_FALSE(proxy->send("echo:reply:", plist::Value::array({"reply block missing"})));
  // `note:` takes no reply, but one is given.
  EXPECT_FALSE(proxy->send("note:", plist::Value::array({1}), [](const Arguments&) {}));
  // Well-typed but 2u << 20 = 2,097,152 bytes long, and still refused, so a message's size counts
  // as well as its shape.
  EXPECT_FALSE(proxy->send("echo:reply:", plist::Value::array({std::string(2u << 20, 'x')}), [](const Arguments&) {}));
  env.runUntilIdle();
  // Each refusal also reaches the error handler later, with `MessageRejected`, without
  // invalidating the connection or launching the service.
  EXPECT_EQ(errors, std::vector<Error::Code>(5, Error::Code::MessageRejected));
  EXPECT_FALSE(c->isInvalidated());
  EXPECT_EQ(sim::XPCServices::launchCount(kEchoServiceName), 0u);
}

// The client believes in another interface than the service exports: the
// receiving side must refuse the message before acting on it and end the
// connection.
struct MismatchCase {
  // Used for the test's name and for printing.
  const char* name;
  // Fills the client's wrong copy of `EchoServiceProtocol`.
  std::function<void(Interface&)> declare;
  // Selector sent under that wrong declaration.
  const char* selector;
  // Arguments that fit the wrong declaration but not the service's.
  plist::Value arguments;
  // Whether the send carries a reply block, which decides whether an error is expected.
  bool withReply;
};
// Lets gtest print a case by its name instead of dumping the struct.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class XPCMismatchTest : public XPCConnectionTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(XPCMismatchTest, ServiceNeverActsOnAMismatchedMessageAndEndsTheConnection) {
  const MismatchCase& param = GetParam();
  // Uses the real protocol's name, so the client treats the wrong interface as the service's and
  // lets the message out.
  auto wrong = std::make_shared<Interface>("EchoServiceProtocol");
  param.declare(*wrong);
  auto c = makeClient();
  c->setRemoteObjectInterface(wrong);
  c->setInterruptionHandler(trace.note(c, "interrupted"));
  c->resume();
  auto proxy = c->remoteObjectProxyWithErrorHandler([&](const Error&) { trace.add(c, "error"); });
  if (param.withReply) {
    proxy->send(param.selector, param.arguments, [&](const Arguments&) { trace.add(c, "reply"); });
  } else {
    proxy->send(param.selector, param.arguments);
  }
  // Sent right behind it; must never be acted on either.
  c->remoteObjectProxy()->send("note:", plist::Value::array({99}));
  env.runUntilIdle();
  // The service must have launched, or the checks below would dereference null.
  ASSERT_TRUE(delegate());
  EXPECT_TRUE(delegate()->service()->received().empty());
  // The service side ended its connection, while the client only sees an interruption, because a
  // named-service connection can relaunch.
  EXPECT_TRUE(delegate()->connection()->isInvalidated());
  // The error appears only when a reply block was pending.
  auto expected = param.withReply ? std::vector<std::string>{"error", "interrupted"}
                                  : std::vector<std::string>{"interrupted"};
  EXPECT_EQ(trace.all(), expected);
}

// Each declaration makes the client send something the real `echoServiceInterface` refuses: a
// wrong type, a wrong argument count, nil where it is not allowed, an undeclared selector, or a
// reply block where none is taken or none where one is.
INSTANTIATE_TEST_SUITE_P(
    Cases, XPCMismatchTest,
    ::testing::Values(
        MismatchCase{"StringForUInt64", [](Interface& i) { i.add("note:", {arg::string}); },
                     "note:", plist::Value::array({"seven"}), false},
        MismatchCase{"NegativeForUInt64", [](Interface& i) { i.add("note:", {arg::int64}); }, "note:",
                     plist::Value::array({-1}), false},
        MismatchCase{"BoolForUInt64", [](Interface& i) { i.add("note:", {arg::boolean}); }, "note:",
                     plist::Value::array({true}), false},
        MismatchCase{"ExtraArgument", [](Interface& i) { i.add("note:", {arg::uint64, arg::uint64}); }, "note:",
                     plist::Value::array({1, 2}), false},
        MismatchCase{"MissingArgument", [](Interface& i) { i.add("note:", {}); }, "note:", plist::Value::array(),
                     false},
        MismatchCase{"NilWhereNotNullable",
                     [](Interface& i) { i.addWithReply("echo:reply:", {arg::string.orNil()}, {arg::string}); },
                     "echo:reply:", plist::Value::array({nullptr}), true},
        MismatchCase{"UnknownSelector", [](Interface& i) { i.add("shutdown", {}); }, "shutdown",
                     plist::Value::array(), false},
        MismatchCase{"ReplyWhereNoneIsTaken", [](Interface& i) { i.addWithReply("note:", {arg::uint64}, {}); },
                     "note:", plist::Value::array({1}), true},
        MismatchCase{"NoReplyWhereOneIsTaken", [](Interface& i) { i.add("echo:reply:", {arg::string}); },
                     "echo:reply:", plist::Value::array({"x"}), false},
        MismatchCase{"DataForString", [](Interface& i) { i.addWithReply("echo:reply:", {arg::data}, {arg::string}); },
                     "echo:reply:", plist::Value::array({plist::data(std::string_view("x"))}), true}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// The mismatch here is in the reply, so the client side must detect it when the reply arrives.
TEST_F(XPCConnectionTest, AReplyThatDoesNotFitEndsTheConnectionAndRunsTheErrorHandlerInstead) {
  // The client expects a BOOL where the service answers a string.
  auto expecting = std::make_shared<Interface>("EchoServiceProtocol");
  // Same selector and argument as the real interface, but a boolean reply where the service
  // returns a string.
  expecting->addWithReply("echo:reply:", {arg::string}, {arg::boolean});
  auto c = makeClient();
  c->setRemoteObjectInterface(expecting);
  c->setInvalidationHandler(trace.note(c, "invalidated"));
  c->resume();
  c->remoteObjectProxyWithErrorHandler([&](const Error&) { trace.add(c, "error"); })
      ->send("echo:reply:", plist::Value::array({"x"}), [&](const Arguments&) { trace.add(c, "reply"); });
  env.runUntilIdle();
  // The reply block never runs: the error handler runs, then the connection is invalidated, not
  // interrupted.
  EXPECT_EQ(trace.all(), (std::vector<std::string>{"error", "invalidated"}));
}

// Counts how many decisions overlap and which connections were offered.
class SerialCheckDelegate final : public ListenerDelegate {
 public:
  // Accepts only the first offer, configuring and resuming that connection before returning.
  bool shouldAcceptNewConnection(Listener&, const std::shared_ptr<Connection>& connection) override {
    // `fetch_add` returns the previous count, so a non-zero value means another decision was still
    // in progress.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    // Widens the time spent inside the decision, so an overlap would be more likely to be caught.
    std::vector<int> dummy(1000, 1);  // a little work inside the decision
    ++offered_;
    const bool first = offered_ == 1;
    if (first) {
      connection->setExportedInterface(testsupport::echoServiceInterface());
      connection->setExportedObject(std::make_shared<RecordingDispatcher>(connection));
      connection->resume();
    }
    inside_.fetch_sub(1);
    // Restores the count before returning, so only truly concurrent calls trip `overlapped_`.
    return first;
  }
  // Number of decisions currently in progress.
  std::atomic<int> inside_{0};
  // Set once two decisions were ever in progress together.
  std::atomic<bool> overlapped_{false};
  // Total offers, accepted or refused.
  std::atomic<int> offered_{0};
};

TEST_F(XPCConnectionTest, ListenerOffersConnectionsOnlyAfterResumeAndOneAtATime) {
  const std::string name = "test.platform.xpc.manual";
  std::shared_ptr<Listener> listener;
  // Stores the listener without a delegate or resume, so incoming connections have to wait.
  sim::XPCServices::install(name, [&](const std::shared_ptr<Listener>& l) { listener = l; });
  std::vector<std::shared_ptr<Connection>> clients;
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto c = Connection::makeWithServiceName(name);
    c->setRemoteObjectInterface(testsupport::echoServiceInterface());
    c->resume();
    c->remoteObjectProxy()->send("note:", plist::Value::array({i}));
    clients.push_back(c);
    // Also added to the fixture's list, so teardown invalidates them.
    clients_.push_back(c);
  }
  env.runUntilIdle();
  ASSERT_TRUE(listener);
  EXPECT_EQ(sim::XPCServices::launchCount(name), 1u);
  // While the listener is suspended, waiting connections are neither refused nor ended.
  for (auto& c : clients) EXPECT_FALSE(c->isInvalidated());

  auto delegateObject = std::make_shared<SerialCheckDelegate>();
  listener->setDelegate(delegateObject);
  listener->resume();
  env.runUntilIdle();
  // All four queued connections are offered, one decision at a time.
  EXPECT_EQ(delegateObject->offered_, 4);
  EXPECT_FALSE(delegateObject->overlapped_);
  int invalidated = 0;
  for (auto& c : clients) invalidated += c->isInvalidated() ? 1 : 0;
  // The first is accepted, and the three refused ones are invalidated.
  EXPECT_EQ(invalidated, 3);
}

// A client may go while its connection still waits for the listener. The
// delegate that then accepts it has installed its handlers by the time the
// connection ends: its invalidation handler runs, after the messages that
// came before the end.
TEST_F(XPCConnectionTest, AClientGoneBeforeTheListenerDecidedEndsTheAcceptedConnectionAfterItsMessages) {
  const std::string name = "test.platform.xpc.late-decision";
  std::shared_ptr<Listener> listener;
  sim::XPCServices::install(name, [&](const std::shared_ptr<Listener>& l) { listener = l; });
  auto c = Connection::makeWithServiceName(name);
  c->setRemoteObjectInterface(testsupport::echoServiceInterface());
  c->resume();
  c->remoteObjectProxy()->send("note:", plist::Value::array({1}));
  // The note has launched the service, but the listener is suspended, so the connection is still
  // undecided.
  env.runUntilIdle();
  ASSERT_TRUE(listener);
  c->invalidate();
  env.runUntilIdle();

  auto delegateObject = std::make_shared<EchoListenerDelegate>();
  // −1 means the invalidation handler never ran.
  auto receivedAtEnd = std::make_shared<std::atomic<int>>(-1);
  // Captured weakly, because the handler is stored inside the delegate, and a strong capture would
  // keep the delegate alive through its own member.
  delegateObject->onInvalidated = [receivedAtEnd, weak = std::weak_ptr<EchoListenerDelegate>(delegateObject)] {
    if (auto d = weak.lock()) *receivedAtEnd = static_cast<int>(d->service()->received().size());
  };
  listener->setDelegate(delegateObject);
  listener->resume();
  env.runUntilIdle();
  EXPECT_EQ(delegateObject->offered(), 1);
  ASSERT_TRUE(delegateObject->connection());
  EXPECT_TRUE(delegateObject->connection()->isInvalidated());
  // One message was dispatched before the invalidation handler ran, so the end came after the
  // messages sent before it.
  EXPECT_EQ(*receivedAtEnd, 1);
}

}  // namespace
}  // namespace platform::xpc
