/*
 * Implements the benchmark sink. SinkService counts the sends it receives and how many broke
 * sequence order, and wakes waitForSends on each one. SinkListenerDelegate exports that single
 * shared service on the first incoming connection.
 */
#include "bench/bridge_xpc/BridgeSink.h"

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"
#include "platform/foundation/Clock.h"

namespace earlink::bridge::bench {

void SinkService::send(const SPPBridgeData&, SendSequence sequence) {
  {
    std::lock_guard lock(mutex_);
    ++sends_;
    // Each send must carry the previous number plus one. The sequence 1, 2, 4 counts one
    // out-of-order send, and a 5 after it is in order again, since lastSequence_ follows whatever
    // arrived.
    if (sequence != lastSequence_ + 1) ++outOfOrder_;
    lastSequence_ = sequence;
  }
  // The notify comes after the mutex is released, so woken waiters can take the mutex at once.
  platform::Clock::notifyAll(arrived_);
}

bool SinkService::waitForSends(std::uint64_t count, double timeout) {
  const double deadline = platform::uptime() + timeout;
  std::unique_lock lock(mutex_);
  while (sends_ < count) {
    // The deadline is absolute, so early wakeups keep the same limit; a timeout that races with
    // the last send still returns true.
    if (platform::Clock::waitUntil(lock, arrived_, deadline) == std::cv_status::timeout && sends_ < count) {
      return false;
    }
  }
  return true;
}

std::uint64_t SinkService::outOfOrder() const {
  std::lock_guard lock(mutex_);
  return outOfOrder_;
}

bool SinkListenerDelegate::shouldAcceptNewConnection(platform::xpc::Listener&,
                                                     const std::shared_ptr<platform::xpc::Connection>& connection) {
  std::lock_guard lock(mutex_);
  // serving_ is never cleared, so once the first connection is taken every later one is refused,
  // even after the first ends.
  if (serving_) return false;
  serving_ = true;
  connection->setExportedInterface(sppBridgeXPCServiceInterface());
  connection->setExportedObject(std::make_shared<SPPBridgeXPCServiceDispatcher>(service_));
  if (onConnectionEnded_) connection->setInvalidationHandler(onConnectionEnded_);
  connection->resume();
  return true;
}

}  // namespace earlink::bridge::bench
