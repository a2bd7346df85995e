/*
 * Defines the two echo interfaces and the objects that speak them. `EchoListenerDelegate` takes
 * the first connection it is offered, builds an `EchoService` that holds a proxy back to the
 * client, exports it and resumes the connection. `EchoService` records each invocation with
 * whether it ran on the connection's queue, then answers, holds, replays or emits events by
 * selector. `RecordingDispatcher` does the same recording on the client side and fires `onEvent`.
 * Each record is kept under its owner's mutex, because tests read it from their own thread.
 */
#include "tests/platform/xpc/EchoProtocol.h"

#include "platform/foundation/Process.h"
#include "platform/foundation/Thread.h"

namespace platform::xpc::testsupport {

std::shared_ptr<const Interface> echoServiceInterface() {
  auto interface = std::make_shared<Interface>("EchoServiceProtocol");
  // Each call builds a fresh interface. `hold:reply:` declares an empty reply, so the held reply
  // carries no values.
  interface->addWithReply("echo:reply:", {arg::string}, {arg::string})
      .add("note:", {arg::uint64})
      .addWithReply("hold:reply:", {arg::uint64}, {})
      .add("release:", {arg::uint64})
      .add("emit:count:", {arg::string, arg::uint64})
      .addWithReply("pidWithReply:", {}, {arg::int64})
      .add("corruptPeer:", {arg::string});
  return interface;
}

std::shared_ptr<const Interface> echoClientInterface() {
  auto interface = std::make_shared<Interface>("EchoClientProtocol");
  interface->add("event:", {arg::uint64});
  return interface;
}

namespace {

// False once the connection is gone, so a record made during teardown does not dereference it.
bool onQueueOf(const std::weak_ptr<Connection>& weak) {
  auto connection = weak.lock();
  return connection && connection->queue()->isCurrent();
}

}  // namespace

void EchoService::dispatch(const Invocation& invocation) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before acting, so held messages and selectors with no action still appear in
    // `received()`.
    received_.push_back({invocation.selector, invocation.arguments.values(), onQueueOf(connection_)});
  }
  const std::string& s = invocation.selector;
  const Arguments& a = invocation.arguments;
  if (s == "echo:reply:") {
    invocation.reply(plist::Value::array({a.string(0)}));
  } else if (s == "hold:reply:") {
    std::lock_guard lock(mutex_);
    // A second hold with the same key replaces the earlier reply.
    held_[a.uint64(0)] = invocation.reply;
  } else if (s == "release:") {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      // The reply is copied out under the lock and called after the lock is released, so it never
      // runs while `mutex_` is held.
      reply = held_[a.uint64(0)];
    }
    // Called twice on purpose; the connection must let only the first answer through.
    reply();
    reply();
  } else if (s == "emit:count:") {
    // Sends events 1..count through the client proxy; a count of 0 sends none.
    for (std::uint64_t i = 1; i <= a.uint64(1); ++i) client_->send("event:", plist::Value::array({i}));
  } else if (s == "pidWithReply:") {
    invocation.reply(plist::Value::array({process::getpid()}));
  } else if (s == "corruptPeer:") {
    if (onCorrupt) onCorrupt(a.string(0));
  }
}

std::vector<Received> EchoService::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool EchoListenerDelegate::shouldAcceptNewConnection(Listener&, const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  // Counted before any refusal, so `offered()` includes refused connections.
  ++offered_;
  if (Thread::isMainThread()) calledOnMainThread_ = true;
  // Only the first connection gets a service; every later one is refused.
  if (service_) return false;
  // Set first so the proxy created next can be checked against the client protocol.
  connection->setRemoteObjectInterface(echoClientInterface());
  auto client = connection->remoteObjectProxy();
  if (!client->conformsTo("EchoClientProtocol")) return false;
  service_ = std::make_shared<EchoService>(connection, client);
  if (configure) configure(*service_);
  connection_ = connection;
  connection->setExportedInterface(echoServiceInterface());
  connection->setExportedObject(service_);
  connection->setInvalidationHandler([this] {
    if (onInvalidated) onInvalidated();
  });
  // Resumed only after the exported object and handlers are set, so no message or end can arrive
  // before they exist.
  connection->resume();
  return true;
}

std::shared_ptr<EchoService> EchoListenerDelegate::service() const {
  std::lock_guard lock(mutex_);
  return service_;
}

std::shared_ptr<Connection> EchoListenerDelegate::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

int EchoListenerDelegate::offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

bool EchoListenerDelegate::calledOnMainThread() const {
  std::lock_guard lock(mutex_);
  return calledOnMainThread_;
}

void RecordingDispatcher::dispatch(const Invocation& invocation) {
  {
    std::lock_guard lock(mutex_);
    received_.push_back({invocation.selector, invocation.arguments.values(), onQueueOf(connection_)});
  }
  // Runs after the record is made and outside the lock, so a callback may itself read
  // `received()`.
  if (onEvent) onEvent();
}

std::vector<Received> RecordingDispatcher::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace platform::xpc::testsupport
