/*
 * Takes connect requests tagged with a session generation, settles the generation bookkeeping
 * under the accounting lock on the caller's thread, and hands the rest to the I/O thread. There
 * performConnect turns away stale requests, requests made while already connected and requests
 * made while an attempt is in flight. If the previous channel is still closing, it waits on the
 * close gate and then runs again. Otherwise it picks a paired device offering the service: a
 * connected one goes straight to an RFCOMM open, and an unconnected one may be paged when paging
 * is allowed. endAttempt ends the bridge's own attempts through disconnect when their generation
 * is still current and through tearDown otherwise.
 */
#include "bridge_service/MacSPPBridge.h"

#include <algorithm>
#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge {

namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- connect road --------------------------------------------------------------------------

void MacSPPBridge::bridgeConnect(SPPBridgeConnectCompletion completion) {
  // Without a generation the request takes the one after the value read here, so it counts as
  // newer; for example, sessionGeneration_ 4 gives 5.
  SessionGeneration next;
  {
    std::lock_guard guard(accountingLock_);
    next = sessionGeneration_ + 1;
  }
  connectThroughGate(next, false, std::nullopt, std::move(completion));
}

void MacSPPBridge::bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) {
  connectThroughGate(generation, false, std::nullopt, std::move(completion));
}

void MacSPPBridge::bridgeConnectPagingIfNeeded(SessionGeneration generation, SPPBridgeConnectCompletion completion) {
  connectThroughGate(generation, true, std::nullopt, std::move(completion));
}

void MacSPPBridge::bridgeConnectPagingIfNeeded(SessionGeneration generation,
                                               std::optional<std::string> lastDeviceAddress,
                                               SPPBridgeConnectCompletion completion) {
  connectThroughGate(generation, true, std::move(lastDeviceAddress), std::move(completion));
}

void MacSPPBridge::connectThroughGate(SessionGeneration generation, bool pagingAllowed,
                                      std::optional<std::string> lastDeviceAddress,
                                      SPPBridgeConnectCompletion completion) {
  bool droppedQueued = false;
  SendQueue dropped;  // freed after the lock
  {
    std::unique_lock lock(accountingLock_);
    // Generation 0 and anything below the current generation are answered as stale on the caller's
    // thread, without touching the I/O thread. An equal generation passes here and is judged again
    // by performConnect.
    if (generation == 0 || generation < sessionGeneration_) {
      lock.unlock();
      complete(std::move(completion), false, staleText());
      return;
    }
    // Only a strictly newer generation moves the session on and clears the logical-disconnect
    // flag. A repeat of the current generation changes no bookkeeping.
    if (generation > sessionGeneration_) {
      sessionGeneration_ = generation;
      logicalDisconnectIssued_ = false;
      if (isBridgeConnected_) {
        // The live session carries on under the new generation. Re-tagged
        // in this same hold, so that a close or write error of the channel
        // arriving before the I/O thread answers "Already connected" still
        // ends the session instead of naming a generation no longer current.
        currentChannelGeneration_ = generation;
        for (auto& [key, tagged] : channelGenerations_) tagged.generation = generation;
      } else if (!cmdSendQueue_.empty()) {
        // Packets queued for an older generation never reach a newer session.
        pendingCount_ = std::max<std::int64_t>(0, pendingCount_ - static_cast<std::int64_t>(cmdSendQueue_.size()));
        dropped.swap(cmdSendQueue_);
        droppedQueued = true;
      }
    }
  }
  // Raised after the lock is released, and only when packets were actually dropped.
  if (droppedQueued) notifyPendingCountChanged();
  // Runs on the I/O thread, where the generation is checked again because a newer request may have
  // arrived in between.
  performOnIO([generation, pagingAllowed, lastDeviceAddress = std::move(lastDeviceAddress),
               completion = std::move(completion)](MacSPPBridge& self) mutable {
    self.performConnect(generation, pagingAllowed, std::move(lastDeviceAddress), std::move(completion));
  });
}

void MacSPPBridge::performConnect(SessionGeneration generation, bool pagingAllowed,
                                  std::optional<std::string> lastDeviceAddress,
                                  SPPBridgeConnectCompletion completion) {
  {
    std::unique_lock lock(accountingLock_);
    // A generation superseded since the gate, or one whose session has already been logically
    // disconnected, is stale.
    if (generation != sessionGeneration_ || logicalDisconnectIssued_) {
      lock.unlock();
      complete(std::move(completion), false, staleText());
      return;
    }
    // The live channel is tagged with this generation, as the gate does, and the request is
    // refused as already connected. The session itself carries on.
    if (isBridgeConnected_) {
      currentChannelGeneration_ = generation;
      if (rfcommChannel_) channelGenerations_[rfcommChannel_.get()] = {rfcommChannel_, generation};
      lock.unlock();
      complete(std::move(completion), false, std::string(SPPBridgeConnectRefusal::alreadyConnected));
      return;
    }
    // A set connectCompletion_ marks an attempt in flight. A different generation's request is not
    // retried here after the older attempt is ended; the caller has to ask again.
    if (connectCompletion_) {
      const bool sameGeneration = generation == currentChannelGeneration_;
      lock.unlock();
      if (!sameGeneration) {
        // The attempt in flight belongs to an older generation that can no
        // longer connect: end it now and answer it, so that neither its
        // completion nor the next request is left waiting on it.
        endAttempt(staleText(), false, staleText());
      }
      complete(std::move(completion), false,
               std::string(sameGeneration ? SPPBridgeConnectRefusal::alreadyInProgress
                                          : SPPBridgeConnectFailure::previousAttemptOpening));
      return;
    }
    // From here this attempt owns the channel generation that open results and the timeout are
    // checked against.
    currentChannelGeneration_ = generation;
  }
  // A new attempt ends the allowance for a later disconnect to drop the device the last teardown
  // let go of.
  lastTornDownDevice_ = nullptr;

  // While the previous channel closes, the completion is parked in connectCompletion_, so that
  // another request sees an attempt in progress. The whole connect runs again once the gate
  // reports.
  if (closeGate().isClosing()) {
    connectCompletion_ = completion;
    platform::nslog("[MacSPPBridge] Waiting for the previous RFCOMM channel to close");
    std::weak_ptr<MacSPPBridge> weak = weakSelf();
    closeGate().whenReady([weak, generation, pagingAllowed, lastDeviceAddress,
                           completion](RFCOMMCloseGate::Readiness readiness) {
      auto self = weak.lock();
      if (!self) return;
      // Cleared first so that the rerun of performConnect does not find this same request in
      // flight and refuse it.
      self->connectCompletion_ = nullptr;
      switch (readiness) {
        case RFCOMMCloseGate::Readiness::timedOut:
          // Uses the current channel's generation and keeps the baseband link, then fails the
          // request with the close-timeout text.
          self->disconnect(kCloseTimeoutText, false, std::nullopt);
          complete(completion, false, std::string(kCloseTimeoutText));
          return;
        case RFCOMMCloseGate::Readiness::settled:
          platform::nslog("[MacSPPBridge] RFCOMM close callback missing; using settled, non-open channel readiness");
          [[fallthrough]];
        case RFCOMMCloseGate::Readiness::closed:
          // The client's last address still names the earbuds to page.
          self->performConnect(generation, pagingAllowed, lastDeviceAddress, completion);
          return;
      }
    });
    return;
  }

  if (!isBluetoothPoweredOn()) {
    platform::nslog("[MacSPPBridge] bridgeConnect: Bluetooth is OFF");
    complete(std::move(completion), false, std::string(kBluetoothOffText));
    return;
  }
  auto uuid = serviceUUID();
  if (!uuid) {
    platform::nslog("[MacSPPBridge] bridgeConnect: invalid service UUID");
    complete(std::move(completion), false, std::string("Invalid service UUID"));
    return;
  }
  auto devices = pairedSPPDevices(*uuid);
  platform::nslog("[MacSPPBridge] bridgeConnect: {} paired SPP devices for UUID {}", devices.size(),
                  serviceUUIDString_);
  for (auto& device : devices) {
    platform::nslog("[MacSPPBridge]   candidate: {} ({}) connected={}", nameOrUnknown(*device),
                    addressOrUnknown(*device), device->isConnected() ? 1 : 0);
  }
  // The first connected device in the paired list wins; any other connected candidates are
  // ignored.
  auto connected = std::find_if(devices.begin(), devices.end(), [](const DevicePtr& d) { return d->isConnected(); });
  if (connected != devices.end()) {
    DevicePtr device = *connected;
    platform::nslog("[MacSPPBridge] bridgeConnect: using connected SPP device {} ({})", nameOrUnknown(*device),
                    addressOrUnknown(*device));
    auto record = device->serviceRecord(*uuid);
    if (!record) {
      platform::nslog("[MacSPPBridge] SPP service record not found");
      complete(std::move(completion), false, std::string("SPP service not found on device"));
      return;
    }
    bt::RFCOMMChannelID channelID = 0;
    // A nonzero status from the service record fails the request before any open is issued.
    if (IOReturn status = record->getRFCOMMChannelID(channelID); status != 0) {
      platform::nslog("[MacSPPBridge] getRFCOMMChannelID failed: {}", hex32(status));
      complete(std::move(completion), false, std::string("Could not get RFCOMM channel ID"));
      return;
    }
    platform::nslog("[MacSPPBridge] RFCOMM channel ID = {}", static_cast<int>(channelID));
    // The device and channel ID are recorded, and the retry state begins for this generation and
    // address before the first open, so that retries reopen the same channel.
    connectedDevice_ = device;
    openingChannelID_ = channelID;
    openRetry().begin(generation, device->addressString());
    openRFCOMM(device, channelID, generation, std::move(completion));
    return;
  }

  // Paging is tried only when no candidate is connected. If pagingTarget picks no device, the
  // request falls through to the same failures as a connect without paging.
  if (pagingAllowed) {
    if (auto target = pagingTarget(devices, lastDeviceAddress)) {
      pageBaseband(target, generation, std::move(completion));
      return;
    }
    if (!devices.empty()) {
      platform::nslog(
          "[MacSPPBridge] bridgeConnect(paging): no earbuds to page ({} paired SPP devices, none used by this helper "
          "or named by the client)",
          devices.size());
    }
  }
  // No paired device offers the service, as opposed to the case below, where some do but none is
  // connected.
  if (devices.empty()) {
    platform::nslog("[MacSPPBridge] bridgeConnect: no paired device has SPP service");
    complete(std::move(completion), false, std::string(kNoDevicesText));
    return;
  }
  platform::nslog("[MacSPPBridge] bridgeConnect: {} SPP devices paired, none connected", devices.size());
  complete(std::move(completion), false, std::string(kNotConnectedText));
}

// The generation compared is the channel's own, read under the lock. For example, an attempt
// tagged 3, after a request for 4 has moved sessionGeneration_ to 4, is not current and goes to
// tearDown, the only path given completionText.
void MacSPPBridge::endAttempt(const std::string& reason, bool dropLink, std::optional<std::string> completionText) {
  bool current;
  SessionGeneration generation;
  {
    std::lock_guard guard(accountingLock_);
    generation = currentChannelGeneration_;
    current = generation == sessionGeneration_;
  }
  if (current) {
    disconnect(reason, dropLink, generation);
  } else {
    // No session of this generation will ever be reported, so there is no
    // logical disconnect to make; the attempt's own pieces still go.
    tearDown(reason, dropLink, std::move(completionText));
  }
}

}  // namespace earlink::bridge
