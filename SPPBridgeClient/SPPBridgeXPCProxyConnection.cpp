/*
 * Manages the proxy's XPC connection to the relay service: opening it lazily, sending start,
 * probing liveness, reacting to its loss, and killing and replacing the service.
 * connectionForCall() is the entry point for any call that needs the service. It opens a
 * connection through connectionLocked() and, once the host has started, sends start on each new
 * connection. Interruption, invalidation, a missed ping and a suspected wedge all lead to
 * dropConnection(). That function clears the mirrored state under lock_, can kill the service,
 * tells the host that a delivered session ended, and schedules respawn() with a doubling delay.
 * Handlers and timers hold the proxy and connection weakly, and the actions that matter recheck
 * that their connection is still current, so a replaced connection's late events change nothing.
 */
#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "SPPBridgeClient/SPPBridgeXPCProxyEventReceiver.h"
#include "SPPBridgeClient/SPPBridgeXPCProxySupport.h"
#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "bridge_protocol/SingleUseFlag.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/xpc/Connection.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
using namespace proxy_internal;

// --- connection management -----------------------------------------------------

bool SPPBridgeXPCProxy::isCurrentLocked(const ConnectionPtr& connection) const {
  // A null connection never counts as current, even while connection_ is also null.
  return connection && connection == connection_;
}

SPPBridgeXPCProxy::ConnectionPtr SPPBridgeXPCProxy::connectionForCall() {
  ConnectionPtr connection;
  bool sendStart = false;
  {
    std::lock_guard guard(lock_);
    connection = connectionLocked();
    // needsStart_ is cleared under the lock before sending, so when several threads call at once
    // only one of them sends start on this connection.
    if (connection && started_ && needsStart_) {
      needsStart_ = false;
      sendStart = true;
    } else if (connection && !started_) {
      needsStart_ = false;
    }
  }
  // The remote call below is made outside lock_.
  if (!sendStart) return connection;

  // Uses a proxy of its own rather than remoteProxy_, so a failed start is logged with its own
  // message.
  auto remote = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler([](const xpc::Error& e) {
    platform::nslog("[SPPBridgeXPCProxy] start did not reach the bridge service: {}", e.description);
  }));
  if (remote) {
    std::weak_ptr<xpc::Connection> sentOn = connection;
    // A start reply shows that the service is up, so the reconnect delay goes back to its initial
    // value. The connection is held weakly only to log its pid, which is 0 once the connection is
    // gone.
    remote->startWithReply([weak = weakSelf(), sentOn] {
      auto self = weak.lock();
      if (!self) return;
      auto c = sentOn.lock();
      const int pid = c ? c->processIdentifier() : 0;
      {
        std::lock_guard guard(self->lock_);
        self->respawnDelay_ = self->initialRespawnDelay_;
      }
      platform::nslog("[SPPBridgeXPCProxy] bridge service started (pid {})", pid);
    });
  }
  return connection;
}

SPPBridgeXPCProxy::ConnectionPtr SPPBridgeXPCProxy::connectionLocked() {
  if (connection_) return connection_;
  // While a respawn is pending, calls get no connection instead of opening one early, so the
  // backoff delay still applies.
  if (respawnScheduled_) return nullptr;

  auto connection = xpc::Connection::makeWithServiceName(serviceBundleIdentifier_);
  std::weak_ptr<xpc::Connection> weakConnection = connection;
  auto weak = weakSelf();
  connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
  connection->setExportedInterface(sppBridgeXPCClientInterface());
  // The exported object wraps an EventReceiver bound to this exact connection, so every service
  // event arrives tagged with the connection it came through.
  connection->setExportedObject(
      std::make_shared<SPPBridgeXPCClientDispatcher>(std::make_shared<EventReceiver>(weak, weakConnection)));
  // Both handlers capture the proxy and connection weakly, so the connection's own handlers do not
  // keep it or the proxy alive.
  connection->setInterruptionHandler([weak, weakConnection] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->connectionLost(c, "interrupted");
  });
  connection->setInvalidationHandler([weak, weakConnection] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->connectionLost(c, "invalidated");
  });
  // Resumed before it is published as connection_.
  connection->resume();
  connection_ = connection;
  // remoteProxy_ serves ordinary calls and logs any failure with a generic message.
  remoteProxy_ = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler(
      [](const xpc::Error& e) { platform::nslog("[SPPBridgeXPCProxy] XPC call failed: {}", e.description); }));
  // Runs with lock_ held, as the caller holds it, and replaces any probe left from an earlier
  // connection.
  startLivenessProbeLocked(connection);
  platform::nslog("[SPPBridgeXPCProxy] opened a connection to {}", serviceBundleIdentifier_);
  return connection;
}

std::shared_ptr<SPPBridgeXPCServiceProxy> SPPBridgeXPCProxy::remote(
    std::function<void(const xpc::Error&)> errorHandler) {
  // Going through connectionForCall ensures a pending start is sent before the caller's own
  // message. The result is null while a respawn is pending.
  ConnectionPtr connection = connectionForCall();
  if (!connection) return nullptr;
  return SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler(std::move(errorHandler)));
}

void SPPBridgeXPCProxy::startLivenessProbeLocked(const ConnectionPtr& connection) {
  // Only one probe runs at a time, and it is tied to the newest connection.
  if (livenessTimer_) livenessTimer_->cancel();
  auto timer = platform::TimerSource::make(platform::Queue::main());
  // First fires after 15 s, then every 15 s on the main queue.
  timer->schedule(kLivenessInterval, kLivenessInterval);
  timer->setEventHandler([weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(connection)] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->ping(c);
  });
  timer->resume();
  livenessTimer_ = std::move(timer);
}

// Each ping has 10 s to be answered. The SingleUseFlag lets exactly one of the reply, the error
// handler and the deadline act.
void SPPBridgeXPCProxy::ping(const ConnectionPtr& connection) {
  {
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(connection)) return;
  }
  auto answered = std::make_shared<SingleUseFlag>();
  std::weak_ptr<xpc::Connection> weakConnection = connection;
  auto deadline = platform::WorkItem::make([weak = weakSelf(), weakConnection, answered] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    // If the reply or the error handler already claimed the flag, the deadline does nothing.
    if (!self || !c || !answered->claim()) return;
    {
      std::lock_guard guard(self->lock_);
      if (!self->isCurrentLocked(c)) return;
    }
    // A missed ping carries no session generation, so the session checks in
    // restartAutomaticallyIfAllowed and dropConnection do not apply to it.
    self->restartAutomaticallyIfAllowed("the service did not answer a ping", std::nullopt, c);
  });
  platform::Queue::main()->asyncAfter(kPingDeadline, deadline);

  // A failed ping is not a missed one: the connection's own handlers deal
  // with a broken connection.
  auto settle = [answered, deadline] {
    if (answered->claim()) deadline->cancel();
  };
  auto remote = SPPBridgeXPCServiceProxy::make(
      connection->remoteObjectProxyWithErrorHandler([settle](const xpc::Error&) { settle(); }));
  if (remote) remote->pingWithReply(settle);
}

// Only the loss of the current connection matters. dropConnection checks again under the lock,
// since the state can change between the two checks.
void SPPBridgeXPCProxy::connectionLost(const ConnectionPtr& connection, const char* how) {
  {
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(connection)) return;
  }
  platform::nslog("[SPPBridgeXPCProxy] bridge service connection {}", how);
  dropConnection(false, connection, std::nullopt);
}

// ifCurrent and generation are guards: the drop happens only if that connection, or that session
// generation, is still current. restartService passes neither, so it always drops.
void SPPBridgeXPCProxy::dropConnection(bool killingService, const ConnectionPtr& ifCurrent,
                                       std::optional<SessionGeneration> generation) {
  ConnectionPtr taken;
  bool hadDeliveredConnected = false;
  SessionGeneration droppedGeneration = 0;
  std::optional<double> respawnAfter;
  {
    std::lock_guard guard(lock_);
    if (ifCurrent && ifCurrent != connection_) return;
    if (generation && *generation != sessionGeneration_) return;
    taken = std::exchange(connection_, nullptr);
    remoteProxy_.reset();
    if (livenessTimer_) livenessTimer_->cancel();
    livenessTimer_.reset();
    if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
    deferredAutomaticRestart_.reset();

    hadDeliveredConnected = deliveredConnected_;
    droppedGeneration = sessionGeneration_;
    deliveredConnected_ = false;
    mirroredIsConnected_ = false;
    mirroredDeviceAddress_.reset();
    mirroredPendingTxCount_ = 0;
    sendsSeen_ = 0;
    sendSequence_ = 0;
    mirroredAvailableDevices_.clear();

    // needsStart_ follows started_, so the next connection resends start.
    needsStart_ = started_;
    // Doubling example with the default 1 s: drops that get no start reply in between respawn
    // after 1, 2, 4, 8, 16, 30 and then 30 s, because 2 * 16 is capped at 30.
    if (started_ && !respawnScheduled_) {
      respawnScheduled_ = true;
      respawnAfter = respawnDelay_;
      respawnDelay_ = std::min(kMaxRespawnDelay, 2 * respawnDelay_);
    }
  }

  if (taken) {
    const int pid = taken->processIdentifier();
    // Signal first: once the connection is invalidated the service exits on
    // its own and its identifier may be handed to an unrelated process.
    if (killingService && pid > 0) {
      // ESRCH means the process is already gone, which is the outcome wanted here, so only other
      // errors are logged.
      const int error = platform::process::kill(pid, kSignalKill);
      if (error != 0 && error != ESRCH) {
        platform::nslog("[SPPBridgeXPCProxy] WARNING: could not terminate helper {}: {}; forced recovery may fail",
                        pid, std::generic_category().message(error));
      }
    }
    taken->invalidate();
  }

  // The host hears serviceRestarted only if it had been told the session was connected, and only
  // if its session generation has not moved on by the time the block runs on main.
  if (hadDeliveredConnected) {
    SPPBridgeSessionReasonHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = handlers_.disconnectedHandler();
    }
    if (handler) {
      onMain([weak = weakSelf(), handler, droppedGeneration] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard guard(self->lock_);
          if (self->sessionGeneration_ != droppedGeneration) return;
        }
        handler(std::string(SPPBridgeDisconnectReason::serviceRestarted), droppedGeneration);
      });
    }
  }

  if (respawnAfter) respawn(*respawnAfter);
}

// respawnScheduled_ is cleared first, so connectionLocked opens a new connection;
// connectionForCall then sends start if needed.
void SPPBridgeXPCProxy::respawn(double delay) {
  platform::Queue::main()->asyncAfter(delay, [weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->lock_);
      self->respawnScheduled_ = false;
    }
    self->connectionForCall();
  });
}

void SPPBridgeXPCProxy::setInitialRespawnDelayForTesting(double seconds) {
  std::lock_guard guard(lock_);
  initialRespawnDelay_ = seconds;
  respawnDelay_ = seconds;
}

// No guards and no spacing check: the current service is killed at once, and the automatic-restart
// spacing is left as it is.
void SPPBridgeXPCProxy::restartService() {
  platform::nslog("[SPPBridgeXPCProxy] restarting the bridge service");
  dropConnection(true, nullptr, std::nullopt);
}

// Automatic restarts happen at most once per spacing window. The window starts at 60 s and doubles
// after each automatic restart, up to 600 s.
void SPPBridgeXPCProxy::restartAutomaticallyIfAllowed(const std::string& reason,
                                                      std::optional<SessionGeneration> generation,
                                                      const ConnectionPtr& from) {
  std::unique_lock guard(lock_);
  if (!isCurrentLocked(from)) return;
  // With a generation, only the current, still-open session can trigger a restart.
  if (generation && !(*generation == sessionGeneration_ && !sessionClosed_)) return;

  const double now = platform::wallNow();
  // A new suspicion replaces any deferred retry, so at most one retry is pending.
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  deferredAutomaticRestart_.reset();

  // Example: a wedge at t=0 restarts the service and allows the next at t=60, with the spacing now
  // 120. A wedge at t=20 is deferred 40 s; at t=60 it restarts and allows the next at t=180.
  if (now >= nextAutomaticRestartAllowedAt_) {
    nextAutomaticRestartAllowedAt_ = now + automaticRestartSpacing_;
    automaticRestartSpacing_ = std::min(kMaxRestartSpacing, 2 * automaticRestartSpacing_);
    // Unlocked first because dropConnection takes lock_ itself, and std::mutex is not recursive.
    guard.unlock();
    platform::nslog("[SPPBridgeXPCProxy] wedge suspected ({}) — restarting the bridge service", reason);
    // Passes from and generation, so the drop is skipped if the connection or session has moved on
    // since the check above.
    dropConnection(true, from, generation);
    return;
  }

  const double wait = nextAutomaticRestartAllowedAt_ - now;
  auto item = platform::WorkItem::make(
      [weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(from), reason, generation] {
        auto self = weak.lock();
        auto c = weakConnection.lock();
        // The retry reruns every check, so a replaced connection or a closed session makes it a
        // no-op.
        if (self && c) self->restartAutomaticallyIfAllowed(reason, generation, c);
      });
  deferredAutomaticRestart_ = item;
  guard.unlock();
  platform::nslog("[SPPBridgeXPCProxy] wedge suspected ({}) but a restart ran recently — retrying in {:.0f} s", reason,
                  wait);
  platform::Queue::main()->asyncAfter(wait, item);
}

// Takes no lock of its own while writing guarded fields, so the caller must already hold lock_. It
// allows the next automatic restart at once, with the first spacing.
void SPPBridgeXPCProxy::resetRestartPolicyLocked() {
  automaticRestartSpacing_ = kInitialRestartSpacing;
  nextAutomaticRestartAllowedAt_ = kDistantPast;
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  deferredAutomaticRestart_.reset();
}

}  // namespace earlink::bridge
