/*
 * Receives the bridge service's events and turns them into host callbacks or into mirrored state.
 * For callback events, the handler is read under lock_ only while the sending connection is
 * current. deliverOnMain then queues the call on the main queue and checks again there, because
 * the connection, the session generation or the closed flag can change before the block runs.
 * State events (connection state, pending count, device list) write the mirrors directly under
 * lock_, and the host-facing getters read those mirrors. Connected and disconnected events also
 * update deliveredConnected_ and disconnectedGeneration_ so that repeats are dropped.
 */
#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

#include <utility>

#include "SPPBridgeClient/SPPBridgeXPCProxySupport.h"
#include "platform/xpc/Connection.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
using namespace proxy_internal;

// --- service events --------------------------------------------------------------

template <class Handler>
Handler SPPBridgeXPCProxy::handlerFrom(const ConnectionPtr& from, Handler (SPPBridgeHandlerSlots::*read)() const) {
  std::lock_guard guard(lock_);
  // An event from a connection that is no longer current yields an empty handler, and every caller
  // treats that as nothing to deliver.
  if (!isCurrentLocked(from)) return {};
  return (handlers_.*read)();
}

void SPPBridgeXPCProxy::deliverOnMain(const ConnectionPtr& from, std::optional<SessionGeneration> generation,
                                      bool requireOpen, Marking marking, std::function<void()> deliver) {
  // Only weak references are captured, so a queued block does not keep the proxy or the connection
  // alive; once the proxy is gone the block does nothing, and an expired connection reaches
  // isCurrentLocked as null.
  onMain([weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(from), generation, requireOpen, marking,
          deliver = std::move(deliver)] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->lock_);
      if (!self->isCurrentLocked(weakConnection.lock())) return;
      // A given generation must still be the current session's; device events pass none and skip
      // this check.
      if (generation && *generation != self->sessionGeneration_) return;
      // Connected and output-ready events pass requireOpen, so they are dropped once the session
      // is closed, for example by a local disconnect; data and disconnected events still get
      // through.
      if (requireOpen && self->sessionClosed_) return;
      // Only the first connected event since the last disconnected one is delivered; two connected
      // events for generation 5 deliver one.
      if (marking == Marking::Connected) {
        if (self->deliveredConnected_) return;
        self->deliveredConnected_ = true;
      } else if (marking == Marking::Disconnected) {
        if (generation) {
          // A disconnected event for generation 5 is delivered once, because a second one finds
          // disconnectedGeneration_ already at 5; the first also closes the session, so later
          // connected or output-ready events for 5 are dropped.
          if (self->disconnectedGeneration_ == generation) return;
          self->disconnectedGeneration_ = generation;
          self->sessionClosed_ = true;
        }
        // Cleared even when no generation is given, so the next connected event is delivered
        // again.
        self->deliveredConnected_ = false;
      }
    }
    // Runs after lock_ is released, so a handler that calls back into the proxy's own methods,
    // which take lock_, does not block on it.
    deliver();
  });
}

void SPPBridgeXPCProxy::serviceDidReceiveData(const SPPBridgeData& data, SessionGeneration generation,
                                              const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::dataReceivedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, false, Marking::None, [handler, data, generation] { handler(data, generation); });
}

void SPPBridgeXPCProxy::serviceDidDisconnect(const std::string& reason, SessionGeneration generation,
                                             const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::disconnectedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, false, Marking::Disconnected,
                [handler, reason, generation] { handler(reason, generation); });
}

void SPPBridgeXPCProxy::serviceDidConnect(SessionGeneration generation, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::connectedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, true, Marking::Connected, [handler, generation] { handler(generation); });
}

void SPPBridgeXPCProxy::serviceOutputReady(SessionGeneration generation, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::outputReadyHandler);
  if (!handler) return;
  deliverOnMain(from, generation, true, Marking::None, [handler, generation] { handler(generation); });
}

void SPPBridgeXPCProxy::serviceDeviceDidConnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::deviceConnectedHandler);
  if (!handler) return;
  deliverOnMain(from, std::nullopt, false, Marking::None, [handler, device] { handler(device); });
}

void SPPBridgeXPCProxy::serviceDeviceDidDisconnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::deviceDisconnectedHandler);
  if (!handler) return;
  deliverOnMain(from, std::nullopt, false, Marking::None, [handler, device] { handler(device); });
}

void SPPBridgeXPCProxy::serviceStateChanged(bool isConnected, std::optional<std::string> address,
                                            SessionGeneration generation, const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  // Stale generations are ignored, and a closed session cannot be reported connected again, so a
  // late state event cannot undo a local disconnect.
  if (!isCurrentLocked(from) || generation != sessionGeneration_) return;
  if (isConnected && sessionClosed_) return;
  mirroredIsConnected_ = isConnected;
  // A missing address clears the current mirror but keeps lastConnectedDeviceAddress_, which later
  // paging connects hand to the service.
  if (address) lastConnectedDeviceAddress_ = address;
  mirroredDeviceAddress_ = std::move(address);
  if (isConnected) resetRestartPolicyLocked();
}

void SPPBridgeXPCProxy::servicePendingTxCountChanged(std::int64_t count, SendSequence sendsSeen,
                                                     const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from)) return;
  // acceptsPendingReport filters reports against the last accepted sendsSeen_; the count and its
  // sendsSeen are stored together so that bridgePendingTxCount combines a matching pair.
  if (!SPPBridgeSendAccounting::acceptsPendingReport(sendsSeen_, sendsSeen)) return;
  mirroredPendingTxCount_ = count;
  sendsSeen_ = sendsSeen;
}

void SPPBridgeXPCProxy::serviceAvailableDevicesChanged(SPPBridgeDeviceList devices, const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from)) return;
  mirroredAvailableDevices_ = std::move(devices);
}

void SPPBridgeXPCProxy::serviceSuspectsWedge(const std::string& reason, SessionGeneration generation,
                                             const ConnectionPtr& from) {
  // Generation 0: the service's own finding, about no session in particular.
  std::optional<SessionGeneration> session;
  if (generation != 0) session = generation;
  restartAutomaticallyIfAllowed(reason, session, from);
}

}  // namespace earlink::bridge
