/*
 * Carries calls and replies over a link, both for a client connection to a named service and for
 * the connection a service's listener builds from an incoming link; link callbacks come through a
 * weak forwarder. A frame is written at once when a link exists, the connection is resumed and,
 * for a listener's connection, accepted; otherwise it waits in the outbox, and on the client side
 * waiting frames make the connection set up a link on its serial queue. Incoming messages are
 * checked against the current link's generation, held until the connection may deliver, then
 * handled on the queue by dispatching to the exported object or matching a pending reply. Each new
 * or lost link raises the generation, so callbacks and replies tied to an older link are dropped.
 */
#include "platform/xpc/Connection.h"

#include <utility>

#include "platform/foundation/Log.h"
#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Message.h"
#include "platform/xpc/ServiceConnector.h"

namespace platform::xpc {

namespace detail {

// Forwards link callbacks to a connection that may already be gone.
class ConnectionLinkClient final : public LinkClient {
 public:
  // Holding the connection weakly lets it be destroyed while the link still holds this client;
  // callbacks after that are dropped.
  explicit ConnectionLinkClient(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
  void linkDidReceive(std::uint64_t generation, plist::Value message) override {
    if (auto c = connection_.lock()) c->linkDidReceive(generation, std::move(message));
  }
  void linkDidClose(std::uint64_t generation, CloseReason reason) override {
    if (auto c = connection_.lock()) c->linkDidClose(generation, reason);
  }

 private:
  std::weak_ptr<Connection> connection_;
};

}  // namespace detail

namespace {

const OSLog& xpcLog() {
  static const auto* log = new OSLog("platform.xpc", "connection");
  return *log;
}

}  // namespace

// Shared by every copy of one Reply, so the sent flag lets only the first call count.
struct Reply::State {
  std::weak_ptr<Connection> connection;
  std::uint64_t replyId = 0;
  std::uint64_t linkGeneration = 0;
  ArgumentList types;
  std::atomic<bool> sent{false};
};

void Reply::operator()(plist::Value arguments) const {
  // The flag is set before the fit is checked, so a reply that does not fit its interface is
  // dropped and cannot be sent again.
  if (!state_ || state_->sent.exchange(true)) return;
  if (!Interface::matches(state_->types, arguments)) {
    xpcLog().log(LogLevel::Fault, "reply {} does not fit its interface; not sent", state_->replyId);
    return;
  }
  if (auto connection = state_->connection.lock()) {
    // The generation names the link the call arrived on; sendReply() drops the reply if that link
    // has since been replaced.
    connection->sendReply(state_->replyId, state_->linkGeneration, std::move(arguments));
  }
}

bool Reply::wasSent() const { return state_ && state_->sent.load(); }

// ---------------------------------------------------------------------------

std::shared_ptr<Connection> Connection::makeWithServiceName(std::string serviceName) {
  return std::make_shared<Connection>(Key(), Role::ServiceName, std::move(serviceName));
}

std::shared_ptr<Connection> Connection::makeFromListener(std::string serviceName, std::shared_ptr<detail::Link> link) {
  // The link is attached at once, so messages can arrive before resume() and accept();
  // linkDidReceive() holds them until both have run.
  auto connection = std::make_shared<Connection>(Key(), Role::FromListener, std::move(serviceName));
  std::lock_guard lock(connection->mutex_);
  connection->attachLinkLocked(std::move(link));
  return connection;
}

Connection::Connection(Key, Role role, std::string serviceName)
    : role_(role),
      serviceName_(std::move(serviceName)),
      queue_(Queue::makeSerial(role == Role::ServiceName ? "platform.xpc.connection." + serviceName_
                                                         : "platform.xpc.peer-connection." + serviceName_)) {}

// Closing here also covers a connection never invalidated; the link's callbacks reach only the
// weak forwarder.
Connection::~Connection() {
  if (link_) link_->close();
}

void Connection::setRemoteObjectInterface(std::shared_ptr<const Interface> interface) {
  std::lock_guard lock(mutex_);
  remoteInterface_ = std::move(interface);
}

std::shared_ptr<const Interface> Connection::remoteObjectInterface() const {
  std::lock_guard lock(mutex_);
  return remoteInterface_;
}

void Connection::setExportedInterface(std::shared_ptr<const Interface> interface) {
  std::lock_guard lock(mutex_);
  exportedInterface_ = std::move(interface);
}

// Ignored after invalidation, because invalidate() has already released these to break cycles and
// nothing would release a new one.
void Connection::setExportedObject(std::shared_ptr<Dispatcher> object) {
  std::lock_guard lock(mutex_);
  if (!invalidated_) exportedObject_ = std::move(object);
}

void Connection::setInterruptionHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  if (!invalidated_) interruptionHandler_ = std::move(handler);
}

void Connection::setInvalidationHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  if (!invalidated_) invalidationHandler_ = std::move(handler);
}

void Connection::setListenerHook(Handler hook) {
  std::lock_guard lock(mutex_);
  listenerHook_ = std::move(hook);
}

std::shared_ptr<RemoteProxy> Connection::remoteObjectProxy() { return remoteObjectProxyWithErrorHandler(nullptr); }

std::shared_ptr<RemoteProxy> Connection::remoteObjectProxyWithErrorHandler(ErrorHandler handler) {
  return std::make_shared<RemoteProxy>(shared_from_this(), remoteObjectInterface(), std::move(handler));
}

int Connection::processIdentifier() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

bool Connection::isInvalidated() const {
  std::lock_guard lock(mutex_);
  return invalidated_;
}

Error Connection::makeError(Error::Code code) const {
  const std::string& name = serviceName_;
  switch (code) {
    case Error::Code::Interrupted:
      return {code, fmt::format("The connection to service named {} was interrupted.", name)};
    case Error::Code::Invalidated:
      return {code, fmt::format("The connection to service named {} was invalidated.", name)};
    case Error::Code::MessageRejected:
      return {code, fmt::format("A message to service named {} did not fit its interface and was not sent.", name)};
  }
  // Reached only for a code the switch does not name: the error then has an empty description.
  return {code, {}};
}

// ---------------------------------------------------------------------------
// State changes

void Connection::resume() {
  bool drain = false;
  {
    std::lock_guard lock(mutex_);
    if (resumed_ || invalidated_) return;
    resumed_ = true;
    if (role_ == Role::ServiceName) {
      maybeEstablishLocked();
    } else if (accepted_) {
      flushLocked();
      drain = releaseHeldLocked();
    }
  }
  // Draining runs after the lock is released, since delivering handles messages, which takes the
  // mutex again.
  if (drain) drainHeld();
}

void Connection::accept() {
  bool drain = false;
  {
    std::lock_guard lock(mutex_);
    if (invalidated_ || accepted_ || !link_) return;
    accepted_ = true;
    pid_ = link_->peerProcessIdentifier();
    // The control word goes first: the service-name side takes nothing before it.
    if (Message::controlWord(kControlAccepted).writeFrame(sendBuffer_)) link_->send(sendBuffer_);
    // Frames sent before accept() wait in the outbox; if also resumed they now follow the accepted
    // control word.
    if (resumed_) {
      flushLocked();
      drain = releaseHeldLocked();
    }
  }
  if (drain) drainHeld();
}

void Connection::refuse() {
  {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    if (link_) {
      if (Message::controlWord(kControlRefused).writeFrame(sendBuffer_)) link_->send(sendBuffer_);
    }
  }
  // The lock is released first because invalidate() takes the mutex itself.
  invalidate();
}

void Connection::invalidate() {
  std::shared_ptr<detail::Link> link;
  FailedReplies failed;
  {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    link = std::move(link_);
    linkClient_.reset();
    // Raising the generation makes any late callback from the old link, and any reply tied to it,
    // be dropped.
    ++linkGeneration_;
    // Every pending reply fails with the invalidated error, whatever link its call went out on.
    for (auto& [id, pending] : pending_) failed.push_back(std::move(pending.onError));
    pending_.clear();
    for (auto& out : outbox_) {
      // A call with a reply already has its error handler among the pending.
      if (out.replyId == 0) failed.push_back(std::move(out.onError));
    }
    outbox_.clear();
    held_.clear();
    heldClose_.reset();
  }
  if (link) link->close();
  // Error handlers run on the queue after any block already queued there, then the invalidation
  // handler, then the listener hook.
  failLater(std::move(failed), makeError(Error::Code::Invalidated), [self = shared_from_this()] {
    Handler handler;
    {
      std::lock_guard lock(self->mutex_);
      handler = self->invalidationHandler_;
    }
    if (handler) handler();
    Handler hook;
    std::shared_ptr<Dispatcher> exported;
    {
      // Let go of everything that may hold the connection in a cycle.
      std::lock_guard lock(self->mutex_);
      exported = std::move(self->exportedObject_);
      self->exportedObject_.reset();
      self->interruptionHandler_ = nullptr;
      self->invalidationHandler_ = nullptr;
      hook = std::move(self->listenerHook_);
      self->listenerHook_ = nullptr;
    }
    // Dropping the local copies before the hook runs means whatever only they kept alive is
    // destroyed before the listener hears of the end.
    handler = nullptr;
    exported.reset();
    if (hook) hook();
  });
}

void Connection::discard() {
  std::shared_ptr<detail::Link> link;
  std::shared_ptr<Dispatcher> exported;
  Handler interruption;
  Handler invalidation;
  Handler hook;
  std::map<std::uint64_t, PendingReply> pending;
  std::deque<Outgoing> outbox;
  {
    std::lock_guard lock(mutex_);
    // Unlike invalidate(), this goes on even if already invalidated and runs none of the taken
    // handlers: pending and outbox error handlers are destroyed unrun when the locals go out of
    // scope.
    invalidated_ = true;
    ++linkGeneration_;
    link = std::move(link_);
    linkClient_.reset();
    exported = std::exchange(exportedObject_, nullptr);
    interruption = std::exchange(interruptionHandler_, nullptr);
    invalidation = std::exchange(invalidationHandler_, nullptr);
    hook = std::exchange(listenerHook_, nullptr);
    pending.swap(pending_);
    outbox.swap(outbox_);
    held_.clear();
    heldClose_.reset();
  }
  // What it held goes here, outside the lock: an exported object may hold
  // the connection itself.
  if (link) link->close();
}

// Posting to the serial queue makes the handlers run in order after work already queued, never
// under the caller's lock.
void Connection::failLater(FailedReplies handlers, Error error, Handler then) {
  queue_->async([handlers = std::move(handlers), error = std::move(error), then = std::move(then)] {
    for (const auto& handler : handlers) {
      if (handler) handler(error);
    }
    if (then) then();
  });
}

void Connection::protocolViolation(const char* what) {
  xpcLog().log(LogLevel::Error, "connection to {}: {}; invalidating", serviceName_, what);
  invalidate();
}

// ---------------------------------------------------------------------------
// Sending

bool Connection::canWriteLocked() const {
  return link_ && resumed_ && (role_ == Role::ServiceName || accepted_);
}

// Unlike canWriteLocked() no link is needed, since delivering handles messages already received.
bool Connection::canDeliverLocked() const { return resumed_ && (role_ == Role::ServiceName || accepted_); }

void Connection::writeLocked(ErrorHandler onError, std::uint64_t replyId) {
  if (canWriteLocked()) {
    // Stamping the call with the link it goes out on lets handleLinkClosed() fail only calls lost
    // with that link and lets handleIncoming() ignore a reply from another link.
    if (replyId != 0) pending_[replyId].linkGeneration = linkGeneration_;
    link_->send(sendBuffer_);
    return;
  }
  // The frame is copied because sendBuffer_ is reused by the next write; for a call with a reply
  // onError is null here, as pending_ already holds it.
  outbox_.push_back(Outgoing{sendBuffer_, std::move(onError), replyId});
  maybeEstablishLocked();
}

void Connection::flushLocked() {
  // Stops as soon as writing is no longer possible, leaving the rest in order for the next flush.
  while (!outbox_.empty() && canWriteLocked()) {
    Outgoing out = std::move(outbox_.front());
    outbox_.pop_front();
    if (out.replyId != 0) pending_[out.replyId].linkGeneration = linkGeneration_;
    link_->send(out.frame);
  }
}

// With inline delivery it answers true and the caller drains on its own thread outside the lock;
// otherwise it posts each held message in order and then any held close behind them.
bool Connection::releaseHeldLocked() {
  if (inlineDelivery_ && !held_.empty()) {
    // drainHeld() hands them over one by one; later ones queue up behind.
    draining_ = true;
    return true;
  }
  for (auto& value : held_) {
    queue_->async([self = shared_from_this(), generation = linkGeneration_, value = std::move(value)]() mutable {
      self->handleIncoming(generation, std::move(value));
    });
  }
  held_.clear();
  // Queued after the held messages, so they are handled before the close ends or interrupts the
  // connection.
  releaseHeldCloseLocked();
  return false;
}

void Connection::releaseHeldCloseLocked() {
  if (!heldClose_) return;
  const detail::LinkClient::CloseReason reason = *heldClose_;
  heldClose_.reset();
  queue_->async([self = shared_from_this(), generation = linkGeneration_, reason] {
    self->handleLinkClosed(generation, reason);
  });
}

// Takes one message at a time under the lock and delivers it outside, so messages held meanwhile
// are picked up in order; it stops when held_ runs empty or the connection was invalidated.
void Connection::drainHeld() {
  for (;;) {
    plist::Value value;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty() || invalidated_) {
        draining_ = false;
        if (!invalidated_) releaseHeldCloseLocked();
        return;
      }
      value = std::move(held_.front());
      held_.pop_front();
      generation = linkGeneration_;
    }
    deliver(generation, std::move(value), true);
  }
}

void Connection::deliver(std::uint64_t generation, plist::Value message, bool here) {
  // When the queue has nothing ahead of this message, running it on this
  // thread as the queue keeps the order and saves waking the queue's thread.
  if (here) {
    // message is captured by reference, so when run has not run it can still be moved into the
    // queued block below.
    auto run = [this, generation, &message] { handleIncoming(generation, std::move(message)); };
    const std::function<void()> block = [&run] { run(); };
    if (queue_->runHereIfIdle(block)) return;
  }
  queue_->async([self = shared_from_this(), generation, message = std::move(message)]() mutable {
    self->handleIncoming(generation, std::move(message));
  });
}

void Connection::maybeEstablishLocked() {
  // For example a resumed client with nothing in its outbox sets up no link; the first queued
  // frame does.
  if (role_ != Role::ServiceName || !resumed_ || link_ || establishing_ || invalidated_ || outbox_.empty()) return;
  establishing_ = true;
  queue_->async([self = shared_from_this()] { self->establishLink(); });
}

void Connection::establishLink() {
  // Starting a service process may take a moment; no lock is held meanwhile.
  detail::ServiceConnectResult result = detail::connectToService(serviceName_);
  std::unique_lock lock(mutex_);
  establishing_ = false;
  if (invalidated_) {
    lock.unlock();
    // Invalidated while connecting: the new link is closed unused.
    if (result.link) result.link->close();
    return;
  }
  if (!result.link) {
    lock.unlock();
    xpcLog().log(LogLevel::Error, "cannot reach service {}: {}", serviceName_, result.error);
    // Not reaching the service invalidates the connection, failing every waiting call.
    invalidate();
    return;
  }
  attachLinkLocked(std::move(result.link));
  // Client-side frames go out as soon as the link exists, in the order they were queued.
  flushLocked();
}

void Connection::attachLinkLocked(std::shared_ptr<detail::Link> link) {
  link_ = std::move(link);
  inlineDelivery_ = link_->isBetweenProcesses();
  // A new link must be accepted again: until the service's accepted word arrives, handleIncoming()
  // takes only control messages.
  accepted_ = false;
  heldClose_.reset();
  // A fresh client and a higher generation per link make callbacks from any earlier link fall on
  // the generation check.
  const std::uint64_t generation = ++linkGeneration_;
  linkClient_ = std::make_shared<detail::ConnectionLinkClient>(weak_from_this());
  link_->start(linkClient_, generation);
}

bool Connection::sendCall(const std::shared_ptr<const Interface>& interface, std::string selector,
                          plist::Value arguments, ReplyHandler onReply, ErrorHandler onError) {
  auto reject = [&](const char* why, Error error) {
    xpcLog().log(LogLevel::Fault, "message {} to {} not sent: {}", selector, serviceName_, why);
    if (onError) failLater({std::move(onError)}, std::move(error), nullptr);
    return false;
  };
  auto misfit = [&](const char* why) { return reject(why, makeError(Error::Code::MessageRejected)); };
  const MethodSignature* signature = interface ? interface->method(selector) : nullptr;
  // Each misfit is logged and reported through onError on the queue, and the call answers false.
  if (!signature) return misfit("not in the remote interface");
  // A method with a reply needs a reply handler and one without must get none.
  if (signature->reply.has_value() != static_cast<bool>(onReply)) return misfit("reply block does not fit");
  if (!Interface::matches(signature->arguments, arguments)) return misfit("arguments do not fit");

  std::unique_lock lock(mutex_);
  if (invalidated_) {
    lock.unlock();
    if (onError) failLater({std::move(onError)}, makeError(Error::Code::Invalidated), nullptr);
    return false;
  }
  // Zero marks a call without a reply throughout, so only calls with one take an id.
  const std::uint64_t replyId = signature->reply ? nextReplyId_++ : 0;
  if (!Message::call(selector, std::move(arguments), replyId).writeFrame(sendBuffer_)) {
    lock.unlock();
    return reject("too large",
                  Error{Error::Code::MessageRejected,
                        fmt::format("A message to service named {} is larger than one message may be (at most {} "
                                    "bytes) and was not sent.",
                                    serviceName_, kMaxFramePayload)});
  }
  // The entry keeps generation 0 until the frame actually goes out, so a call still in the outbox
  // survives a lost link; onError is copied here because invalidate() fails pending entries.
  if (replyId != 0) pending_[replyId] = PendingReply{*signature->reply, std::move(onReply), onError, 0};
  writeLocked(replyId == 0 ? std::move(onError) : nullptr, replyId);
  return true;
}

void Connection::sendReply(std::uint64_t replyId, std::uint64_t linkGeneration, plist::Value arguments) {
  std::lock_guard lock(mutex_);
  // A reply to a call from an earlier link, or after invalidation, is dropped.
  if (invalidated_ || linkGeneration != linkGeneration_) return;
  if (!Message::reply(replyId, std::move(arguments)).writeFrame(sendBuffer_)) {
    xpcLog().log(LogLevel::Fault, "reply {} on {} too large; not sent", replyId, serviceName_);
    return;
  }
  writeLocked(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Receiving

void Connection::linkDidReceive(std::uint64_t generation, plist::Value message) {
  std::unique_lock lock(mutex_);
  if (invalidated_ || generation != linkGeneration_) return;
  // Held until the connection may deliver, and also while draining, so ordering with held messages
  // is kept.
  if (!canDeliverLocked() || draining_) {
    held_.push_back(std::move(message));
    return;
  }
  // Read under the lock, as attachLinkLocked() sets it.
  const bool here = inlineDelivery_;
  lock.unlock();
  // Only the link's one thread calls this, in the peer's order.
  deliver(generation, std::move(message), here);
}

void Connection::linkDidClose(std::uint64_t generation, detail::LinkClient::CloseReason reason) {
  std::lock_guard lock(mutex_);
  if (invalidated_ || generation != linkGeneration_) return;
  // A connection its listener has not yet resumed and accepted has no
  // handlers installed yet: ending it now would end it unseen, and its owner
  // would go on serving a client that is gone. It hears of the end with the
  // messages held for it.
  if (!canDeliverLocked() || draining_) {
    // Kept and released only after the messages held before it.
    heldClose_ = reason;
    return;
  }
  // After whatever arrived before the end.
  queue_->async([self = shared_from_this(), generation, reason] { self->handleLinkClosed(generation, reason); });
}

void Connection::handleIncoming(std::uint64_t generation, plist::Value value) {
  // Decoding happens before taking the lock.
  std::optional<Message> message = Message::fromValue(std::move(value));
  std::unique_lock lock(mutex_);
  if (invalidated_ || generation != linkGeneration_) return;
  if (!message) {
    lock.unlock();
    return protocolViolation("malformed message");
  }
  // A client whose service has not yet accepted takes only control words; anything else then ends
  // in a protocol violation.
  const bool waitingForService = role_ == Role::ServiceName && !accepted_;
  switch (message->kind) {
    case Message::Kind::Control: {
      // A control word at any other time, or an unknown one, falls through to the protocol
      // violation below.
      if (!waitingForService) break;
      if (message->control == kControlAccepted) {
        accepted_ = true;
        pid_ = link_ ? link_->peerProcessIdentifier() : 0;
        return;
      }
      if (message->control == kControlRefused) {
        lock.unlock();
        xpcLog().log(LogLevel::Default, "service {} refused the connection", serviceName_);
        invalidate();
        return;
      }
      break;
    }
    case Message::Kind::Reply: {
      if (waitingForService) break;
      auto it = pending_.find(message->replyId);
      // A reply with an unknown id, or stamped with another link, counts as a protocol violation.
      if (it == pending_.end() || it->second.linkGeneration != generation) break;
      if (!Interface::matches(it->second.types, message->arguments)) break;
      ReplyHandler handler = std::move(it->second.onReply);
      pending_.erase(it);
      lock.unlock();
      // The handler runs outside the lock, so it may send further calls on this connection.
      handler(Arguments(std::move(message->arguments)));
      return;
    }
    case Message::Kind::Call: {
      // A call with no exported object or interface set counts as a protocol violation.
      if (waitingForService || !exportedObject_ || !exportedInterface_) break;
      const MethodSignature* signature = exportedInterface_->method(message->selector);
      // The call must carry a reply id exactly when its method has a reply.
      if (!signature || signature->reply.has_value() != (message->replyId != 0)) break;
      if (!Interface::matches(signature->arguments, message->arguments)) break;
      Reply reply;
      // For a method without a reply the Reply keeps no state, and calling it does nothing.
      if (signature->reply) {
        auto state = std::make_shared<Reply::State>();
        state->connection = weak_from_this();
        state->replyId = message->replyId;
        state->linkGeneration = generation;
        state->types = *signature->reply;
        reply = Reply(std::move(state));
      }
      std::shared_ptr<Dispatcher> object = exportedObject_;
      lock.unlock();
      // Dispatch runs outside the lock, on the queue or inline from deliver().
      object->dispatch(Invocation{std::move(message->selector), Arguments(std::move(message->arguments)), reply});
      return;
    }
  }
  lock.unlock();
  protocolViolation("message does not fit the interface");
}

void Connection::handleLinkClosed(std::uint64_t generation, detail::LinkClient::CloseReason reason) {
  std::unique_lock lock(mutex_);
  if (invalidated_ || generation != linkGeneration_) return;
  if (reason == detail::LinkClient::CloseReason::Malformed) {
    lock.unlock();
    return protocolViolation("malformed frame");
  }
  // A listener's connection cannot reconnect, so losing its link ends it.
  if (role_ == Role::FromListener) {
    lock.unlock();
    invalidate();
    return;
  }
  // The service went away; the next message reaches a fresh one.
  std::shared_ptr<detail::Link> link = std::move(link_);
  linkClient_.reset();
  accepted_ = false;
  ++linkGeneration_;
  FailedReplies failed;
  // Only calls stamped with the closed link fail: with link 3 closed, those sent on 3 get the
  // interrupted error, while outbox calls still at 0 wait for the next link.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.linkGeneration == generation) {
      failed.push_back(std::move(it->second.onError));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // Copied under the lock and run by failLater() after the failed replies' error handlers.
  Handler interruption = interruptionHandler_;
  // Frames still in the outbox make the connection reach for a fresh service at once.
  maybeEstablishLocked();
  lock.unlock();
  if (link) link->close();
  failLater(std::move(failed), makeError(Error::Code::Interrupted), std::move(interruption));
}

// ---------------------------------------------------------------------------

bool RemoteProxy::send(std::string selector, plist::Value arguments) const {
  // The proxy's error handler is copied into each call, so it applies to every message sent
  // through it.
  return connection_->sendCall(interface_, std::move(selector), std::move(arguments), nullptr, errorHandler_);
}

bool RemoteProxy::send(std::string selector, plist::Value arguments, ReplyHandler onReply) const {
  // An empty handler stands in for a null one, so a method with a reply still passes the reply
  // check in sendCall().
  if (!onReply) onReply = [](const Arguments&) {};
  return connection_->sendCall(interface_, std::move(selector), std::move(arguments), std::move(onReply),
                               errorHandler_);
}

}  // namespace platform::xpc
