/*
 * Ends a bridge session in two stages. disconnect marks the session logically disconnected under
 * accountingLock_, empties the send queue and raises the disconnected event once per session. It
 * then hands over to tearDown on the IO thread, which cancels pending opens and paging, fails any
 * waiting connect, closes the channel and can drop the baseband link. A disconnect whose
 * generation is not the session's does nothing.
 */
#include "bridge_service/MacSPPBridge.h"

#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge {

namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- disconnect and teardown ------------------------------------------------------------------------

void MacSPPBridge::bridgeDisconnect(const std::string& reason) {
  SessionGeneration generation;
  {
    std::lock_guard guard(accountingLock_);
    // Snapshot of the current session, so this disconnect cannot hit a later one.
    generation = sessionGeneration_;
  }
  disconnect(reason, false, generation);
}

void MacSPPBridge::bridgeDisconnect(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, false, generation);
}

void MacSPPBridge::bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, true, generation);
}

void MacSPPBridge::disconnect(const std::string& reason, bool dropLink, std::optional<SessionGeneration> generation) {
  bool first;
  SessionGeneration g;
  SendQueue dropped;  // freed after the lock
  {
    std::lock_guard guard(accountingLock_);
    // With no generation given, the current channel's generation is used.
    g = generation.value_or(currentChannelGeneration_);
    if (g != sessionGeneration_) return;
    // Only the first disconnect per session clears state and raises the event. Later ones still
    // reach tearDown, for example to drop the link.
    first = !logicalDisconnectIssued_;
    if (first) {
      logicalDisconnectIssued_ = true;
      isBridgeConnected_ = false;
      connectedDeviceAddress_.reset();
      dropped.swap(cmdSendQueue_);
      pendingCount_ = 0;
    }
  }
  notifyPendingCountChanged();
  if (first) raiseDisconnected(reason, g);
  performOnIO([reason, dropLink](MacSPPBridge& self) { self.tearDown(reason, dropLink, std::nullopt); });
}

void MacSPPBridge::tearDown(const std::string& reason, bool dropLink, std::optional<std::string> completionText) {
  // Re-entry while a teardown runs is ignored.
  if (isDisconnecting_) return;
  isDisconnecting_ = true;
  closeGate().cancelPendingOpen();
  openRetry().cancel();
  cancelBasebandOpen();
  // A user-requested disconnect after the channel opened is recorded with the retry logic for that
  // peer.
  if (reason == SPPBridgeDisconnectReason::requested && currentChannelHasOpened_) {
    // A repeated teardown has no device any more; it must not erase what
    // the first one recorded.
    if (auto peer = connectedDevice_ ? connectedDevice_->addressString() : std::nullopt) {
      openRetry().requestedDisconnect(peer);
    }
  }
  StreamIOThread::invalidateTimer(connectTimeoutTimer_);
  connectTimeoutTimer_ = nullptr;
  // A connect still waiting fails with the given text or a default naming the reason.
  if (auto completion = std::exchange(connectCompletion_, nullptr)) {
    complete(std::move(completion), false,
             completionText.value_or("Disconnected before the RFCOMM channel opened (" + reason + ")"));
  }
  StreamIOThread::invalidateTimer(sendTimer_);
  sendTimer_ = nullptr;
  auto channel = std::exchange(rfcommChannel_, nullptr);
  // Only an opened channel is remembered, so handleChannelData can still deliver its trailing
  // data.
  if (currentChannelHasOpened_ && channel) {
    lastClosedChannel_ = channel;
    lastClosedGeneration_ = currentChannelGeneration();
  }
  // When the channel itself reported the close, no close is issued.
  if (channel && reason != SPPBridgeDisconnectReason::deviceDisconnected) {
    closeGate().beginClose(channel, connectedDevice_ ? connectedDevice_->addressString() : std::nullopt,
                           [channel] { return channel->isOpen(); });
    channel->closeChannel();
  }
  writePump_->reset();
  negotiatedMTU_.reset();
  // A later disconnect of the same generation may still ask for the link to
  // be dropped after a first one that kept it.
  DevicePtr device = connectedDevice_ ? connectedDevice_ : lastTornDownDevice_;
  if (dropLink && device) {
    const IOReturn rc = device->closeConnection();
    platform::nslog("[MacSPPBridge] Dropped the Bluetooth link to {} ({}) ({}): rc={}", nameOrUnknown(*device),
                    addressOrUnknown(*device), reason, hex32(rc));
  }
  // The device is kept, so a later dropLink disconnect can still close its link.
  if (connectedDevice_) lastTornDownDevice_ = std::exchange(connectedDevice_, nullptr);
  isDisconnecting_ = false;
}

}  // namespace earlink::bridge
