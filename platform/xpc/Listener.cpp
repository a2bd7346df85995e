/*
 * Turns each link a transport offers into a connection and has the delegate decide on it, on the
 * listener's serial queue; offers wait in waiting_ until the first resume(). All state is shared
 * under mutex_. deciding_ counts offers taken but not yet decided. live_ holds every decided
 * connection, accepted or refused, until its hook calls forget(). Once the transport has ended,
 * the process exits at the first moment nothing is deciding and nothing is live.
 */
#include "platform/xpc/Listener.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/xpc/BootstrapAcceptor.h"

namespace platform::xpc {

std::shared_ptr<Listener> Listener::make(std::string serviceName) {
  return std::make_shared<Listener>(Key(), std::move(serviceName));
}

std::shared_ptr<Listener> Listener::serviceListener() {
  // The slot is allocated once and never freed, so the service listener is never destroyed at
  // static teardown; with no launcher's channel its name is empty and it is unreachable.
  static auto* listener = [] {
    auto* slot = new std::shared_ptr<Listener>;
    auto bootstrap = detail::BootstrapAcceptor::takeFromEnvironment();
    *slot = make(bootstrap ? bootstrap->serviceName() : std::string());
    (*slot)->reachable_ = bootstrap != nullptr;
    (*slot)->bootstrap_ = std::move(bootstrap);
    return slot;
  }();
  return *listener;
}

Listener::Listener(Key, std::string serviceName)
    : serviceName_(std::move(serviceName)), queue_(Queue::makeSerial("platform.xpc.listener." + serviceName_)) {}

void Listener::setDelegate(std::shared_ptr<ListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

Listener::~Listener() = default;

void Listener::resume() {
  std::unique_ptr<detail::BootstrapAcceptor> bootstrap;
  {
    std::lock_guard lock(mutex_);
    if (resumed_ || invalidated_) return;
    resumed_ = true;
    for (auto& offer : waiting_) {
      queue_->async([self = shared_from_this(), offer] { self->decide(offer); });
    }
    waiting_.clear();
    // The channel is taken out under the lock but started only after the lock is released, since
    // arrivals come through offer(), which takes mutex_.
    bootstrap = std::move(bootstrap_);
  }
  if (bootstrap) bootstrap->start(shared_from_this());
}

void Listener::invalidate() {
  std::deque<Offer> waiting;
  {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    waiting.swap(waiting_);
    // Waiting offers will never reach decide(), so their share of deciding_ is taken off here; two
    // waiting offers with deciding_ at 2 leave it at 0.
    deciding_ -= waiting.size();
  }
  for (auto& offer : waiting) {
    offer.connection->refuse();
    if (offer.verdict) offer.verdict(false);
  }
}

void Listener::processEnded() {
  invalidate();
  std::set<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    live.swap(live_);
  }
  for (const auto& connection : live) connection->discard();
}

void Listener::offer(std::shared_ptr<detail::Link> link, Verdict verdict) {
  const bool fromAnotherProcess = link->isBetweenProcesses();
  Offer offer{Connection::makeFromListener(serviceName_, std::move(link)), std::move(verdict)};
  std::unique_lock lock(mutex_);
  if (invalidated_) {
    lock.unlock();
    offer.connection->refuse();
    if (offer.verdict) offer.verdict(false);
    return;
  }
  // The offer is counted before the lock drops, so transportEnded() cannot see zero while this
  // offer is still undecided.
  ++deciding_;
  if (!resumed_) {
    waiting_.push_back(std::move(offer));
    return;
  }
  lock.unlock();
  // The launcher's channel thread decides right away as the listener's
  // queue when nothing is ahead: a service's first reply then needs no
  // thread of the queue's own.
  if (fromAnotherProcess) {
    auto self = shared_from_this();
    // Capturing by reference holds because runHereIfIdle runs the block before it returns; when it
    // returns false, offer is still whole and is moved into the async block below.
    const std::function<void()> block = [&self, &offer] { self->decide(offer); };
    if (queue_->runHereIfIdle(block)) return;
  }
  queue_->async([self = shared_from_this(), offer = std::move(offer)] { self->decide(offer); });
}

void Listener::decide(const Offer& offer) {
  const std::shared_ptr<Connection>& connection = offer.connection;
  std::shared_ptr<ListenerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    if (!invalidated_) delegate = delegate_;
    live_.insert(connection);
  }
  std::weak_ptr<Listener> weak = weak_from_this();
  // The hook holds the listener weakly and the connection by raw pointer, so neither keeps the
  // other alive.
  connection->setListenerHook([weak, raw = connection.get()] {
    if (auto self = weak.lock()) self->forget(raw);
  });
  const bool accepted = delegate && delegate->shouldAcceptNewConnection(*this, connection);
  if (accepted) {
    connection->accept();
  } else {
    connection->refuse();
  }
  if (offer.verdict) offer.verdict(accepted);
  std::lock_guard lock(mutex_);
  // The count drops only after the verdict has been given, so the process cannot exit before that.
  --deciding_;
  exitIfOrphanedLocked();
}

void Listener::forget(Connection* connection) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& c) { return c.get() == connection; });
  if (it != live_.end()) live_.erase(it);
  exitIfOrphanedLocked();
}

void Listener::transportEnded() {
  std::lock_guard lock(mutex_);
  transportEnded_ = true;
  exitIfOrphanedLocked();
}

void Listener::exitIfOrphanedLocked() {
  // Example: after transportEnded() with one live connection nothing happens; when that
  // connection's hook calls forget(), live_ empties and the process exits with status 0.
  if (!transportEnded_ || deciding_ > 0 || !live_.empty()) return;
  nslog("platform.xpc: the client of {} is gone; exiting", serviceName_);
  process::exit(0);
}

}  // namespace platform::xpc
