/*
 * Opens the RFCOMM channel and turns its results into a session. openRFCOMM issues an asynchronous
 * open through a fresh open delegate, hands RFCOMMOpenRetry the callbacks it uses to judge and run
 * retries, tags the channel with its generation and arms the connect timeout. Results come back
 * through the delegate or the legacy channel callback, always handled on the I/O thread, and the
 * retry's verdict picks connected, failed, retry or stale. handleChannelOpened is where the bridge
 * becomes connected: it updates the accounting state, records the MTU, starts the send timer and
 * answers the waiting completion.
 */
#include "bridge_service/MacSPPBridge.h"

#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "bridge_service/rfcomm_io/RFCOMMOpenDelegate.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge {

namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- RFCOMM open ---------------------------------------------------------------------------------

RFCOMMOpenRetry& MacSPPBridge::openRetry() {
  // Made on first use. Its delays run as I/O-thread timers and are skipped once the bridge is
  // gone; closeGate below follows the same pattern.
  if (!openRetry_) {
    openRetry_ = RFCOMMOpenRetry::make([weak = weakSelf()](double delay, std::function<void()> block) {
      if (auto self = weak.lock()) self->scheduleOnIO(delay, [block = std::move(block)](MacSPPBridge&) { block(); });
    });
  }
  return *openRetry_;
}

RFCOMMCloseGate& MacSPPBridge::closeGate() {
  if (!closeGate_) {
    closeGate_ = RFCOMMCloseGate::make([weak = weakSelf()](double delay, std::function<void()> block) {
      if (auto self = weak.lock()) self->scheduleOnIO(delay, [block = std::move(block)](MacSPPBridge&) { block(); });
    });
  }
  return *closeGate_;
}

void MacSPPBridge::openRFCOMM(const DevicePtr& device, bt::RFCOMMChannelID channelID, SessionGeneration generation,
                              SPPBridgeConnectCompletion completion) {
  // Checked on the first open and on every reopen by a retry.
  if (!isGenerationCurrent(generation)) {
    // A retry's reopen leaves its completion to the teardown that ends it.
    if (!connectCompletion_) complete(std::move(completion), false, staleText());
    return;
  }
  // Parked before the open so that a synchronous failure below, handled through applyOpenResult,
  // finds it and answers it.
  connectCompletion_ = completion;
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  RFCOMMOpenRetry::OpenActions actions;
  actions.isCurrent = [weak, generation] {
    auto self = weak.lock();
    return self && self->isGenerationCurrent(generation);
  };
  // A current channel that is already open counts as usable and is promoted to a session through
  // handleChannelOpened as a side effect. Otherwise the bridge's connected state decides.
  actions.isUsable = [weak] {
    auto self = weak.lock();
    if (!self) return false;
    if (self->rfcommChannel_ && self->rfcommChannel_->isOpen()) {
      self->handleChannelOpened(self->rfcommChannel_);
      return true;
    }
    return self->isBridgeConnected();
  };
  actions.completionReceived = [weak] {
    auto self = weak.lock();
    return self && self->currentOpenDelegate_ && self->currentOpenDelegate_->hasCompletion();
  };
  // Stops the connect timeout, closes the current channel and hands it back to the retry as an
  // opaque handle.
  actions.retire = [weak]() -> std::shared_ptr<void> {
    auto self = weak.lock();
    return self ? self->retireCurrentChannel() : nullptr;
  };
  // Captures the original completion and calls openRFCOMM again with the same device, channel ID
  // and generation, so the retry keeps the first request's answer.
  actions.reopen = [weak, device, channelID, generation, completion](const std::string& reason) {
    auto self = weak.lock();
    if (!self) return;
    rfcommLog().log(platform::LogLevel::Error, "retry fired generation={} retiredOpen={} reason={}", generation,
                    self->currentOpenID_, reason);
    self->openRFCOMM(device, channelID, generation, completion);
  };
  // The open number tells this open's results apart from those of earlier opens, which the retry
  // can then treat as stale.
  const std::uint64_t openID = openRetry().issued(generation, std::move(actions));
  currentOpenID_ = openID;
  auto delegate = RFCOMMOpenDelegate::make(
      generation, openID, weak_from_this(),
      [weak, generation, openID](const ChannelPtr& channel, std::int32_t status) {
        // Always handed over, so the open call returns before any result is
        // handled, even one reported from inside it.
        if (auto self = weak.lock()) {
          self->performOnIO([channel, status, generation, openID](MacSPPBridge& bridge) {
            bridge.handleOpenResult(channel, status, generation, openID);
          });
        }
      });
  rfcommLog().log(platform::LogLevel::Default, "open issued generation={} open={}", generation, openID);
  currentOpenDelegate_ = delegate;
  ChannelPtr channel;
  const IOReturn rc = device->openRFCOMMChannelAsync(channel, channelID, delegate);
  delegate->retainOn(channel);
  rfcommChannel_ = channel;
  {
    std::lock_guard guard(accountingLock_);
    // Cleared so that only the newest channel carries a generation. A null channel leaves the map
    // empty until a result names one.
    channelGenerations_.clear();
    if (channel) channelGenerations_[channel.get()] = {channel, generation};
  }
  // The new channel starts unopened, so handleChannelOpened may promote it once.
  lastClosedChannel_.reset();
  currentChannelHasOpened_ = false;
  if (rc != 0) {
    // Even with a nonzero return, a channel that is already open or has a nonzero MTU is reported
    // to the retry as usable. The null flag tells the retry that no channel came back.
    const bool usable = channel && (channel->isOpen() || channel->getMTU() != 0);
    auto result = openRetry().completed(openID, generation, rc, usable, channel == nullptr);
    applyOpenResult(result, channel, rc, generation, openID);
    return;
  }
  // The timeout is armed only when the open was issued without error.
  connectTimeoutTimer_ = scheduleOnIO(kConnectTimeout, [](MacSPPBridge& self) { self.connectTimeoutFired(); });
  connectCompletion_ = std::move(completion);
}

void MacSPPBridge::handleOpenResult(const ChannelPtr& channel, IOReturn status, SessionGeneration generation,
                                    std::uint64_t openID) {
  const bool usable = channel && (channel->isOpen() || channel->getMTU() != 0);
  auto result = openRetry().completed(openID, generation, status, usable, channel == nullptr);
  applyOpenResult(result, channel, status, generation, openID);
}

void MacSPPBridge::applyOpenResult(RFCOMMOpenRetry::Completion result, const ChannelPtr& channel, IOReturn status,
                                   SessionGeneration generation, std::uint64_t openID) {
  switch (result) {
    // Nothing to do here: a scheduled retry's reopen does the work, and a stale result is dropped.
    case RFCOMMOpenRetry::Completion::stale:
    case RFCOMMOpenRetry::Completion::retryScheduled:
      return;
    case RFCOMMOpenRetry::Completion::connected:
      if (!channel) return;
      // When the open call returned no channel, only the result of the current open may install
      // one, tagging it as the sole channel of this generation.
      if (!rfcommChannel_ && openID == currentOpenID_) {
        // The open call handed no channel back; the result of this very
        // open names it, so it becomes the current channel.
        rfcommChannel_ = channel;
        if (currentOpenDelegate_ && currentOpenDelegate_->open() == openID) currentOpenDelegate_->retainOn(channel);
        std::lock_guard guard(accountingLock_);
        channelGenerations_.clear();
        channelGenerations_[channel.get()] = {channel, generation};
      }
      handleChannelOpened(channel);
      return;
    case RFCOMMOpenRetry::Completion::failed: {
      // Taken out first so the disconnect cannot answer it; it is answered once here, with the
      // status in hex.
      auto completion = std::exchange(connectCompletion_, nullptr);
      disconnect("RFCOMM open failed", true, std::nullopt);
      complete(std::move(completion), false, "RFCOMM channel open failed: " + hex32(status));
      return;
    }
  }
}

void MacSPPBridge::rfcommChannelOpenComplete(const ChannelPtr& channel, IOReturn status) {
  rfcommLog().log(platform::LogLevel::Default, "legacy open-completion entry channel={} status={}",
                  channel ? channel->description() : std::string("nil"), status);
  // Results for a channel whose open delegate cannot be found are ignored. Others are routed with
  // that delegate's generation and open number, like the delegate's own results.
  auto delegate = RFCOMMOpenDelegate::origin(channel);
  if (!delegate) return;
  runOnIO([channel, status, generation = delegate->generation(), openID = delegate->open()](MacSPPBridge& self) {
    self.handleOpenResult(channel, status, generation, openID);
  });
}

void MacSPPBridge::connectTimeoutFired() {
  connectTimeoutTimer_ = nullptr;
  // A channel that opened without its result being handled is promoted at the timeout. Only if the
  // bridge is still disconnected after that is the attempt ended, with the link dropped.
  const bool channelOpen = rfcommChannel_ && rfcommChannel_->isOpen();
  platform::nslog("[MacSPPBridge] Connect timeout fired. channelOpen={} isBridgeConnected={}", channelOpen ? 1 : 0,
                  isBridgeConnected() ? 1 : 0);
  if (channelOpen && !isBridgeConnected()) {
    handleChannelOpened(rfcommChannel_);
    if (isBridgeConnected()) return;
  }
  // An attempt a newer generation superseded is still ended by its own timeout.
  if (!isBridgeConnected()) endAttempt("RFCOMM connect timeout", true, staleText());
}

std::shared_ptr<void> MacSPPBridge::retireCurrentChannel() {
  StreamIOThread::invalidateTimer(connectTimeoutTimer_);
  connectTimeoutTimer_ = nullptr;
  auto channel = std::exchange(rfcommChannel_, nullptr);
  if (channel) channel->closeChannel();
  return channel;
}

void MacSPPBridge::handleChannelOpened(const ChannelPtr& channel) {
  // Only the current channel is accepted, and only once per channel.
  if (!channel || channel != rfcommChannel_ || currentChannelHasOpened_) return;
  SessionGeneration generation;
  {
    std::unique_lock lock(accountingLock_);
    // Returns before setting the opened flag, so a stale or logically disconnected generation
    // never turns into a session.
    if (currentChannelGeneration_ != sessionGeneration_ || logicalDisconnectIssued_) return;
    currentChannelHasOpened_ = true;
    // The retry is told of success before the already-connected check, so it stops either way.
    openRetry().succeeded(currentOpenID_, currentChannelGeneration_);
    if (isBridgeConnected_) {
      lock.unlock();
      platform::nslog("[MacSPPBridge] handleChannelOpened: already connected, ignoring");
      return;
    }
    generation = currentChannelGeneration_;
    logicalDisconnectIssued_ = false;
    // Packets queued while the channel opened belong to this session and
    // wait for it; older ones were dropped when this generation came in.
    pendingCount_ = static_cast<std::int64_t>(cmdSendQueue_.size());
    isBridgeConnected_ = true;
    connectedDeviceAddress_ = connectedDevice_ ? connectedDevice_->addressString() : std::nullopt;
  }
  if (connectedDevice_) {
    if (auto address = connectedDevice_->addressString()) lastConnectedDeviceAddress_ = address;
  }
  notifyPendingCountChanged();
  StreamIOThread::invalidateTimer(connectTimeoutTimer_);
  connectTimeoutTimer_ = nullptr;
  // An MTU of 0 means none was negotiated, and writes then use kConfiguredMaxChunkSize.
  const std::uint16_t mtu = channel->getMTU();
  if (mtu != 0) {
    negotiatedMTU_ = mtu;
    platform::nslog("[MacSPPBridge] handleChannelOpened: RFCOMM channel open (negotiated MTU={})", mtu);
  } else {
    platform::nslog("[MacSPPBridge] handleChannelOpened: RFCOMM channel open (using default chunk size={})",
                    kConfiguredMaxChunkSize);
  }
  // Sending starts and the connected event is raised before the completion is answered with
  // success.
  startSendTimer();
  raiseConnected(generation);
  if (auto completion = std::exchange(connectCompletion_, nullptr)) complete(std::move(completion), true, std::nullopt);
}

}  // namespace earlink::bridge
