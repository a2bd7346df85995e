/*
 * Implements the proxy's host-facing calls: connecting, disconnecting, sending and reading
 * mirrored state. Each session is numbered by a generation. submitConnect advances or reuses it
 * and resets the mirrors, and closeSession marks it spent. The event side checks the same
 * sessionGeneration_ and sessionClosed_ under lock_ to drop late events. Calls to the service copy
 * the proxy under lock_ and call it after releasing the lock, except bridgeSend, which numbers and
 * sends while holding it. Connect completions reach the host through complete(), on the main
 * queue.
 */
#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

#include <utility>

#include "SPPBridgeClient/SPPBridgeXPCProxySupport.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "bridge_protocol/SingleUseFlag.h"
#include "platform/foundation/Log.h"
#include "platform/xpc/Connection.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
using namespace proxy_internal;

// --- host-facing operations ------------------------------------------------------

bool SPPBridgeXPCProxy::isBridgeConnected() {
  std::lock_guard guard(lock_);
  return mirroredIsConnected_;
}

std::optional<std::string> SPPBridgeXPCProxy::connectedDeviceAddress() {
  std::lock_guard guard(lock_);
  return mirroredDeviceAddress_;
}

void SPPBridgeXPCProxy::start() {
  {
    std::lock_guard guard(lock_);
    // Only the first call sets needsStart_; any later call returns before connectionForCall.
    if (started_) return;
    started_ = true;
    needsStart_ = true;
  }
  connectionForCall();
}

void SPPBridgeXPCProxy::bridgeConnect(SPPBridgeConnectCompletion completion) {
  submitConnect(std::nullopt, false, std::move(completion));
}

void SPPBridgeXPCProxy::bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) {
  submitConnect(generation, false, std::move(completion));
}

void SPPBridgeXPCProxy::bridgeConnectPagingIfNeeded(SessionGeneration generation,
                                                    SPPBridgeConnectCompletion completion) {
  submitConnect(generation, true, std::move(completion));
}

void SPPBridgeXPCProxy::submitConnect(std::optional<SessionGeneration> requested, bool pagingAllowed,
                                      SPPBridgeConnectCompletion completion) {
  SessionGeneration generation = 0;
  {
    std::lock_guard guard(lock_);
    const SessionGeneration current = sessionGeneration_;
    // With no requested generation the next one is taken, so current 4 gives 5. A requested one is
    // checked against current 4: 3 fails as stale, 4 is reused only while that session is open,
    // and 6 jumps ahead.
    generation = requested.value_or(current + 1);
    // A closed session's generation is spent: connecting it again would
    // open a channel whose connected event the gate then drops, so the host
    // would hear success and never see the connection.
    if (generation < current || (generation == current && sessionClosed_)) {
      complete(completion, false, std::string(SPPBridgeConnectFailure::staleGeneration));
      return;
    }
    // A newer generation opens a fresh session: the mirrors and the connected-once flag are reset
    // so that its connected event is delivered; a reused generation keeps them.
    if (generation > current) {
      sessionGeneration_ = generation;
      sessionClosed_ = false;
      mirroredIsConnected_ = false;
      mirroredDeviceAddress_.reset();
      deliveredConnected_ = false;
    }
  }

  // The error handler and the reply share one flag, so whichever claims it first answers the
  // completion and the other is ignored.
  auto answered = std::make_shared<SingleUseFlag>();
  auto remote = this->remote([answered, completion](const xpc::Error& e) {
    if (!answered->claim()) return;
    platform::nslog("[SPPBridgeXPCProxy] connect failed to reach the bridge service: {}", e.description);
    complete(completion, false, std::string(SPPBridgeConnectFailure::serviceUnavailable));
  });
  // With no proxy, the completion is answered here with serviceUnavailable.
  if (!remote) {
    complete(completion, false, std::string(SPPBridgeConnectFailure::serviceUnavailable));
    return;
  }

  // The mirrors are left alone: the service's state event, sent before the
  // reply, has already set them.
  auto reply = [answered, completion](bool ok, std::optional<std::string> reason) {
    if (answered->claim()) complete(completion, ok, std::move(reason));
  };
  if (pagingAllowed) {
    // Paging connects send the last address the service reported as connected, read under lock_
    // and passed on after the lock is released.
    std::optional<std::string> lastAddress;
    {
      std::lock_guard guard(lock_);
      lastAddress = lastConnectedDeviceAddress_;
    }
    remote->connectPagingIfNeededWithGeneration(generation, std::move(lastAddress), std::move(reply));
  } else {
    remote->connectWithGeneration(generation, std::move(reply));
  }
}

bool SPPBridgeXPCProxy::closeSession(SessionGeneration generation) {
  std::lock_guard guard(lock_);
  // Only the current generation can be closed, and closing does not advance it, so submitConnect
  // refuses that generation afterwards.
  if (generation != sessionGeneration_) return false;
  sessionClosed_ = true;
  mirroredIsConnected_ = false;
  mirroredDeviceAddress_.reset();
  return true;
}

void SPPBridgeXPCProxy::disconnect(const std::string& reason, SessionGeneration generation, bool droppingLink) {
  // Nothing goes out for a generation that is not current.
  if (!closeSession(generation)) return;
  // The session is already closed locally before the service hears of it, so connected or
  // output-ready events still on their way for this generation are dropped.
  connectionForCall();
  std::shared_ptr<SPPBridgeXPCServiceProxy> remote;
  {
    std::lock_guard guard(lock_);
    remote = remoteProxy_;
  }
  if (!remote) return;
  if (droppingLink) {
    remote->disconnectDroppingLinkWithReason(reason, generation);
  } else {
    remote->disconnectWithReason(reason, generation);
  }
}

void SPPBridgeXPCProxy::bridgeDisconnect(const std::string& reason) {
  SessionGeneration generation = 0;
  {
    std::lock_guard guard(lock_);
    // If a connect advances the generation before disconnect runs, closeSession rejects the one
    // read here and nothing is sent.
    generation = sessionGeneration_;
  }
  disconnect(reason, generation, false);
}

void SPPBridgeXPCProxy::bridgeDisconnect(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, generation, false);
}

void SPPBridgeXPCProxy::bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, generation, true);
}

void SPPBridgeXPCProxy::bridgeSend(const SPPBridgeData& data) {
  connectionForCall();
  // Sent under the lock, so that concurrent sends leave in sequence order.
  std::lock_guard guard(lock_);
  // Without a proxy the data is dropped and uses no number. With one, sendSequence_ 7 sends number
  // 8 and becomes 8 only if trySend accepts it.
  if (!remoteProxy_) return;
  // A send the connection does not take (more data than one message may
  // carry) uses up no number: the host's pending count stays as it was, and
  // the connection's error handler logs why. Numbered anyway, it would count
  // as pending until a later send carried a higher number.
  if (remoteProxy_->trySend(data, sendSequence_ + 1)) ++sendSequence_;
}

void SPPBridgeXPCProxy::bridgeClearPendingOutput() {
  connectionForCall();
  std::shared_ptr<SPPBridgeXPCServiceProxy> remote;
  {
    std::lock_guard guard(lock_);
    remote = remoteProxy_;
  }
  if (remote) remote->clearPendingOutput();
}

std::int64_t SPPBridgeXPCProxy::bridgePendingTxCount() {
  std::lock_guard guard(lock_);
  // The host's count is derived from how many sends it numbered, how many the service had seen at
  // its last accepted report, and that report's count.
  return SPPBridgeSendAccounting::hostPendingCount(sendSequence_, sendsSeen_, mirroredPendingTxCount_);
}

SPPBridgeDeviceList SPPBridgeXPCProxy::bridgeAvailableDevices() {
  connectionForCall();
  std::lock_guard guard(lock_);
  // Returns a copy of the last list the service reported.
  return mirroredAvailableDevices_;
}

// Setters only store into handlers_; handlerFrom reads a slot when an event arrives, so an event
// already queued on the main queue still calls the handler it read.
void SPPBridgeXPCProxy::setDataReceivedHandler(SPPBridgeDataHandler handler) {
  handlers_.setDataReceivedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDisconnectedHandler(SPPBridgeReasonHandler handler) {
  handlers_.setDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setConnectedHandler(SPPBridgeEventHandler handler) {
  handlers_.setConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setOutputReadyHandler(SPPBridgeEventHandler handler) {
  handlers_.setOutputReadyHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) {
  handlers_.setDeviceConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) {
  handlers_.setDeviceDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) {
  handlers_.setSessionDataReceivedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) {
  handlers_.setSessionDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) {
  handlers_.setSessionConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) {
  handlers_.setSessionOutputReadyHandler(std::move(handler));
}

}  // namespace earlink::bridge
