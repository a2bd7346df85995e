/*
 * Queues outgoing packets from any thread into cmdSendQueue_ under accountingLock_ and keeps
 * pendingCount_ in step with that queue and with packets the write pump reports finished. RFCOMM
 * channel callbacks capture the channel's generation at once and hop to the IO thread. There, data
 * and closes from channels that are not current are dropped, and logStaleChannel logs each stale
 * channel once. checkWriteRejection turns one write status on a link that still reads connected
 * into a wedge report.
 */
#include "bridge_service/MacSPPBridge.h"

#include <algorithm>
#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge {

namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- send queue and channel events --------------------------------------------------------------------

void MacSPPBridge::bridgeSend(const SPPBridgeData& data) {
  // Copied before the lock, which is held for the append alone.
  SPPBridgeData packet = data;
  {
    std::lock_guard guard(accountingLock_);
    // After a logical disconnect nothing more is queued until the flag is cleared.
    if (logicalDisconnectIssued_ || packet.empty()) {
      // Dropped; the event still tells the host the count stands. The pump
      // discards an empty packet without reporting it, so one would count
      // as pending forever.
    } else {
      cmdSendQueue_.push_back(std::move(packet));
      ++pendingCount_;
    }
  }
  // Notified outside the lock, also when the packet was dropped.
  notifyPendingCountChanged();
  // Kicks the pump at once instead of waiting for the periodic send tick.
  performOnIO([](MacSPPBridge& self) { self.writePump_->tick(); });
}

void MacSPPBridge::bridgeClearPendingOutput() {
  SendQueue dropped;  // freed after the lock
  {
    std::lock_guard guard(accountingLock_);
    const auto queued = static_cast<std::int64_t>(cmdSendQueue_.size());
    dropped.swap(cmdSendQueue_);
    // Only queued packets are subtracted; the rest of the count waits for packetFinished. It is
    // clamped, so a count of 2 with 3 queued gives 0.
    pendingCount_ = std::max<std::int64_t>(0, pendingCount_ - queued);
  }
  notifyPendingCountChanged();
  // A packet already partly written is cleared only when the pump is idle.
  performOnIO([](MacSPPBridge& self) { self.writePump_->clearPartialPacketIfIdle(); });
}

void MacSPPBridge::packetFinished() {
  {
    std::lock_guard guard(accountingLock_);
    // Clamped so a finish after disconnect zeroed the count cannot go negative.
    pendingCount_ = std::max<std::int64_t>(0, pendingCount_ - 1);
  }
  notifyPendingCountChanged();
}

void MacSPPBridge::startSendTimer() {
  // Started at most once; the weak capture keeps the periodic timer from holding the bridge.
  if (sendTimer_) return;
  sendTimer_ = ioThread_->schedulePeriodic(kSendTickInterval, [weak = weakSelf()] {
    if (auto self = weak.lock()) self->writePump_->tick();
  });
}

bool MacSPPBridge::checkWriteRejection(IOReturn status) {
  // Only this status counts, and only while the device still reads connected; otherwise the caller
  // treats it as an ordinary failure.
  if (status != kWriteRejectedStatus) return false;
  if (!connectedDevice_ || !connectedDevice_->isConnected()) return false;
  WedgeSuspectedHandler handler;
  {
    std::lock_guard guard(extraHandlersLock_);
    // Copied under the lock and called outside it.
    handler = wedgeSuspectedHandler_;
  }
  if (handler) {
    handler("SPP write rejected while the link still read connected (" + hex32(status) + ")",
            currentChannelGeneration());
  }
  return true;
}

void MacSPPBridge::rfcommChannelData(const ChannelPtr& channel, const void* data, std::size_t length) {
  if (!channel) return;
  auto generation = channelGeneration(channel.get());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Copied so the IO-thread task owns the bytes; a null pointer yields an empty packet.
  SPPBridgeData copy(bytes, bytes + (bytes ? length : 0));
  runOnIO([channel, generation, copy = std::move(copy)](MacSPPBridge& self) mutable {
    self.handleChannelData(channel, generation, std::move(copy));
  });
}

void MacSPPBridge::handleChannelData(const ChannelPtr& channel, std::optional<SessionGeneration> generation,
                                     SPPBridgeData data) {
  bool onClosedChannel = false;
  if (!rfcommChannel_) {
    // After teardown, trailing data is still delivered, but only from the channel closed last.
    if (channel != lastClosedChannel_.lock()) return;
    onClosedChannel = true;
  } else if (channel != rfcommChannel_) {
    logStaleChannel(channel, "data (" + std::to_string(data.size()) + " bytes)");
    return;
  }
  // Data must carry the generation its channel had when the callback fired.
  const SessionGeneration expected = onClosedChannel ? lastClosedGeneration_ : currentChannelGeneration();
  if (!generation || *generation != expected) return;
  // Data proves the channel open, even before its open result arrives.
  if (!onClosedChannel && !currentChannelHasOpened_ && !isBridgeConnected()) handleChannelOpened(channel);
  raiseData(std::move(data), *generation);
}

void MacSPPBridge::rfcommChannelClosed(const ChannelPtr& channel) {
  if (!channel) return;
  auto generation = channelGeneration(channel.get());
  runOnIO([channel, generation](MacSPPBridge& self) { self.handleChannelClosed(channel, generation); });
}

void MacSPPBridge::handleChannelClosed(const ChannelPtr& channel, std::optional<SessionGeneration> generation) {
  // Closes the bridge started itself are consumed by the close gate and do not cause a second
  // disconnect.
  if (closeGate().didClose(channel.get())) return;
  if (!generation || *generation != currentChannelGeneration()) return;
  if (!rfcommChannel_) return;
  if (channel == rfcommChannel_) {
    platform::nslog("[MacSPPBridge] rfcommChannelClosed delegate called");
    // This reason tells tearDown the channel is already closing, so it issues no close of its own.
    disconnect(std::string(SPPBridgeDisconnectReason::deviceDisconnected), false, std::nullopt);
    return;
  }
  logStaleChannel(channel, "close");
}

void MacSPPBridge::rfcommChannelWriteComplete(const ChannelPtr&, void* refcon, IOReturn status) {
  runOnIO([refcon, status](MacSPPBridge& self) { self.writePump_->handleWriteComplete(refcon, status); });
}

void MacSPPBridge::logStaleChannel(const ChannelPtr& channel, const std::string& what) {
  // Expired entries are pruned; weak pointers keep the log list from holding channels alive.
  std::erase_if(loggedStaleChannels_, [](const std::weak_ptr<Channel>& logged) { return logged.expired(); });
  for (auto& logged : loggedStaleChannels_) {
    if (logged.lock() == channel) return;
  }
  loggedStaleChannels_.push_back(channel);
  platform::nslog("[MacSPPBridge] WARNING: Dropping stale RFCOMM channel {}", what);
}

}  // namespace earlink::bridge
