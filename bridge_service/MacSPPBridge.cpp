/*
 * Runs the Mac side of an RFCOMM serial link. A runtime class routes channel and device callbacks
 * from the Bluetooth stack into the bridge's methods, a dedicated I/O thread does the link's work,
 * and a write pump drains the command send queue onto the open channel. State that other threads
 * read (connected flag, device address, pending count, generations) sits behind accountingLock_,
 * and events for the client are handed to the main thread. Creation must go through make(),
 * because finishCreation() needs shared_from_this and starts the I/O thread. start() then
 * registers for device notifications on that thread.
 */
#include "bridge_service/MacSPPBridge.h"

#include <algorithm>
#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMOpenDelegate.h"
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- creation and destruction ------------------------------------------------

const std::shared_ptr<rt::Class>& MacSPPBridge::runtimeClass() {
  // The stack and the open delegates reach the bridge by these selectors.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "MacSPPBridge",
      .superclass = rt::rootClass(),
      .protocols = {"SPPBridgeLinkDropProtocol", "IOBluetoothRFCOMMChannelDelegate"},
      .methods =
          {
              {std::string(RFCOMMOpenDelegate::kOpenCompleteSelector),
               rt::implementationWithBlock([](MacSPPBridge& self, std::shared_ptr<bt::RFCOMMChannel> channel,
                                              IOReturn status) { self.rfcommChannelOpenComplete(channel, status); }),
               "v@:@i"},
              {std::string(RFCOMMOpenDelegate::kDataSelector),
               rt::implementationWithBlock([](MacSPPBridge& self, std::shared_ptr<bt::RFCOMMChannel> channel,
                                              const void* data, std::size_t length) {
                 self.rfcommChannelData(channel, data, length);
               }),
               "v@:@^vQ"},
              {std::string(RFCOMMOpenDelegate::kClosedSelector),
               rt::implementationWithBlock([](MacSPPBridge& self, std::shared_ptr<bt::RFCOMMChannel> channel) {
                 self.rfcommChannelClosed(channel);
               }),
               "v@:@"},
              {std::string(RFCOMMOpenDelegate::kWriteCompleteSelector),
               rt::implementationWithBlock([](MacSPPBridge& self, std::shared_ptr<bt::RFCOMMChannel> channel,
                                              void* refcon, IOReturn status) {
                 self.rfcommChannelWriteComplete(channel, refcon, status);
               }),
               "v@:@^vi"},
              {"btDeviceDidConnect:device:",
               rt::implementationWithBlock(
                   [](MacSPPBridge& self, std::shared_ptr<bt::Device> device) { self.btDeviceDidConnect(device); }),
               "v@:@@"},
              {"btDeviceDidDisconnect:device:",
               rt::implementationWithBlock(
                   [](MacSPPBridge& self, std::shared_ptr<bt::Device> device) { self.btDeviceDidDisconnect(device); }),
               "v@:@@"},
          },
      .init = [] { return std::static_pointer_cast<rt::Object>(MacSPPBridge::make()); },
  });
  // Registered once, on the first call, through the function-local static. Each method block
  // receives the bridge as self and forwards to the member of the same role. init builds the
  // object through make(), so a runtime-created bridge gets the same I/O thread and write pump as
  // one made directly.
  return cls;
}

std::shared_ptr<MacSPPBridge> MacSPPBridge::make(std::string_view serviceUUIDString) {
  // finishCreation() runs only after make_shared has returned, because weakSelf() relies on
  // shared_from_this, which cannot work inside the constructor.
  auto bridge = std::make_shared<MacSPPBridge>(Key(), runtimeClass(), std::string(serviceUUIDString));
  bridge->finishCreation();
  return bridge;
}

MacSPPBridge::MacSPPBridge(Key, std::shared_ptr<rt::Class> cls, std::string serviceUUIDString)
    : Object(std::move(cls)),
      ioThread_(std::make_unique<StreamIOThread>(std::string(kIOThreadName),
                                                 platform::QualityOfService::UserInteractive, 1.0)),
      serviceUUIDString_(std::move(serviceUUIDString)) {}

std::weak_ptr<MacSPPBridge> MacSPPBridge::weakSelf() {
  return std::static_pointer_cast<MacSPPBridge>(shared_from_this());
}

void MacSPPBridge::finishCreation() {
  ioThread_->start();
  auto weak = weakSelf();
  RFCOMMWritePump::Config config;
  config.packetInterval = [] { return kPacketInterval; };
  // Uses the negotiated MTU when one is known, otherwise the configured maximum, and caps either
  // at the pump's maximum write length. Returns 0 once the bridge is gone. For example, a
  // negotiated MTU below both limits is used as is.
  config.chunkSize = [weak]() -> std::int64_t {
    auto self = weak.lock();
    if (!self) return 0;
    return std::min(self->negotiatedMTU_.value_or(kConfiguredMaxChunkSize), RFCOMMWritePump::kMaxWriteLength);
  };
  // Nothing is written before the channel has been seen open: a write into a
  // channel still opening is refused and its packet lost.
  config.channel = [weak]() -> ChannelPtr {
    auto self = weak.lock();
    if (!self || !self->currentChannelHasOpened_) return nullptr;
    return self->rfcommChannel_;
  };
  // Liveness is judged by the device's baseband connection rather than by the channel object.
  config.isChannelAlive = [weak] {
    auto self = weak.lock();
    return self && self->connectedDevice_ && self->connectedDevice_->isConnected();
  };
  // Pops under accountingLock_ because packets are queued from other threads. Taking from the
  // front keeps the write order the same as the queue order.
  config.dequeueNextPacket = [weak]() -> std::optional<RFCOMMWritePump::Packet> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    std::lock_guard guard(self->accountingLock_);
    if (self->cmdSendQueue_.empty()) return std::nullopt;
    RFCOMMWritePump::Packet packet{std::move(self->cmdSendQueue_.front()), false};
    self->cmdSendQueue_.pop_front();
    return packet;
  };
  // Unlike onWriteRejected, a write that completes with an error disconnects whatever
  // checkWriteRejection returns. A channel that dies with a write in flight is reported as a
  // device disconnect and passes false as the second argument.
  config.teardown = [weak](const RFCOMMWritePump::TeardownReason& reason) {
    auto self = weak.lock();
    if (!self) return;
    using Kind = RFCOMMWritePump::TeardownReason::Kind;
    switch (reason.kind) {
      case Kind::watchdogTimeout:
        self->disconnect("write watchdog timeout", true, std::nullopt);
        break;
      case Kind::writeCompletedWithError:
        self->checkWriteRejection(reason.status);
        self->disconnect("RFCOMM write failed: " + hex32(reason.status), true, std::nullopt);
        break;
      case Kind::channelDiedWithInFlightWrite:
        self->disconnect(std::string(SPPBridgeDisconnectReason::deviceDisconnected), false, std::nullopt);
        break;
    }
  };
  config.log = [](const std::string& message) { platform::nslog("[MacSPPBridge] {}", message); };
  // Completed and dropped packets both end in packetFinished, so the bridge accounts for a packet
  // once either way.
  config.onPacketCompleted = [weak] {
    if (auto self = weak.lock()) self->packetFinished();
  };
  config.onPacketDropped = [weak] {
    if (auto self = weak.lock()) self->packetFinished();
  };
  // Disconnects only when checkWriteRejection returns true for this status; otherwise the
  // rejection is only checked.
  config.onWriteRejected = [weak](std::int32_t status) {
    auto self = weak.lock();
    if (self && self->checkWriteRejection(status)) {
      self->disconnect("RFCOMM write failed: " + hex32(status), true, std::nullopt);
    }
  };
  config.inferUpdateSessionFromPackets = true;
  writePump_ = std::make_unique<RFCOMMWritePump>(std::move(config));
}

MacSPPBridge::~MacSPPBridge() {
  // The I/O thread's fields are read on that thread only. When the last
  // reference goes on the I/O thread itself, the work runs inline; the
  // thread is only told to stop, never waited for.
  if (ioThread_->isCurrent()) {
    closeLinkForDestruction();
  } else {
    // performSync keeps the destroying thread here until teardown has run on the I/O thread, so
    // the I/O-only fields are never touched from two threads at once.
    ioThread_->performSync([this] { closeLinkForDestruction(); });
  }
  ioThread_->stop();
}

// Unregisters device notifications first, then invalidates the three timers, then closes the
// channel before the baseband connection.
void MacSPPBridge::closeLinkForDestruction() {
  if (btConnectNotification_) btConnectNotification_->unregister();
  if (btDisconnectNotification_) btDisconnectNotification_->unregister();
  StreamIOThread::invalidateTimer(sendTimer_);
  StreamIOThread::invalidateTimer(connectTimeoutTimer_);
  StreamIOThread::invalidateTimer(basebandOpenTimer_);
  if (rfcommChannel_) rfcommChannel_->closeChannel();
  if (connectedDevice_) connectedDevice_->closeConnection();
}

// --- threads and events ----------------------------------------------------------

void MacSPPBridge::performOnIO(std::function<void(MacSPPBridge&)> work) {
  // Holds only a weak reference. Work that runs after the last strong reference is gone is skipped
  // instead of touching a destroyed bridge.
  ioThread_->perform([weak = weakSelf(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// Runs inline when already on the I/O thread, so a caller there sees the effect before this
// returns. Otherwise the work is queued and runs later.
void MacSPPBridge::runOnIO(std::function<void(MacSPPBridge&)> work) {
  if (ioThread_->isCurrent()) {
    work(*this);
  } else {
    performOnIO(std::move(work));
  }
}

MacSPPBridge::TimerPtr MacSPPBridge::scheduleOnIO(double delay, std::function<void(MacSPPBridge&)> work) {
  // The same weak capture as performOnIO, so a timer that fires after destruction does nothing.
  return ioThread_->scheduleOnce(delay, [weak = weakSelf(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

namespace {

// On the main thread at once, otherwise queued there with what was captured.
void deliverOnMain(std::function<void()> call) {
  if (platform::Thread::isMainThread()) {
    call();
  } else {
    platform::Queue::main()->async(std::move(call));
  }
}

}  // namespace

void MacSPPBridge::raiseConnected(SessionGeneration generation) {
  // The handler is fetched when the event is raised, so a handler set later misses this event. An
  // empty slot skips delivery entirely.
  if (auto handler = slots_.connectedHandler()) deliverOnMain([handler, generation] { handler(generation); });
}

void MacSPPBridge::raiseDisconnected(const std::string& reason, SessionGeneration generation) {
  if (auto handler = slots_.disconnectedHandler()) {
    deliverOnMain([handler, reason, generation] { handler(reason, generation); });
  }
}

void MacSPPBridge::raiseData(SPPBridgeData data, SessionGeneration generation) {
  if (auto handler = slots_.dataReceivedHandler()) {
    // The data is moved into the closure, so the payload is not copied again on its way to the
    // main thread.
    deliverOnMain([handler, data = std::move(data), generation] { handler(data, generation); });
  }
}

void MacSPPBridge::raiseDeviceConnected(SPPBridgeDeviceInfo info) {
  if (auto handler = slots_.deviceConnectedHandler()) deliverOnMain([handler, info] { handler(info); });
}

void MacSPPBridge::raiseDeviceDisconnected(SPPBridgeDeviceInfo info) {
  if (auto handler = slots_.deviceDisconnectedHandler()) deliverOnMain([handler, info] { handler(info); });
}

void MacSPPBridge::notifyPendingCountChanged() {
  PendingCountChangedHandler handler;
  {
    std::lock_guard guard(extraHandlersLock_);
    // Copied under the lock and called outside it, so the handler may set handlers itself without
    // deadlocking.
    handler = pendingCountChangedHandler_;
  }
  if (!handler) return;
  // Always later, and one report waiting at a time: it reads the count when
  // it runs, so every change made before then is in it. A burst of sends
  // thus costs the main queue one report rather than one per packet, and
  // what the main queue owes a ping never grows with the send queue.
  if (pendingCountReportQueued_->exchange(true)) return;
  platform::Queue::main()->async([queued = pendingCountReportQueued_, handler = std::move(handler)] {
    // Cleared before the handler reads the count: a change made after that
    // read queues the next report.
    queued->store(false);
    handler();
  });
}

void MacSPPBridge::complete(SPPBridgeConnectCompletion completion, bool ok, std::optional<std::string> reason) {
  if (!completion) return;
  // Always queued on the main queue, even from the main thread, unlike the raise methods. A null
  // completion is dropped without queuing anything.
  platform::Queue::main()->async(
      [completion = std::move(completion), ok, reason = std::move(reason)] { completion(ok, reason); });
}

// --- state -----------------------------------------------------------------------------

bool MacSPPBridge::isBridgeConnected() {
  std::lock_guard guard(accountingLock_);
  return isBridgeConnected_;
}

std::optional<std::string> MacSPPBridge::connectedDeviceAddress() {
  std::lock_guard guard(accountingLock_);
  return connectedDeviceAddress_;
}

std::int64_t MacSPPBridge::bridgePendingTxCount() {
  std::lock_guard guard(accountingLock_);
  return pendingCount_;
}

MacSPPBridge::AccountingState MacSPPBridge::accountingState() const {
  std::lock_guard guard(accountingLock_);
  // All four values are read under one lock, so the snapshot never mixes states from before and
  // after a change.
  return {isBridgeConnected_, connectedDeviceAddress_, pendingCount_, sessionGeneration_};
}

bool MacSPPBridge::isGenerationCurrent(SessionGeneration generation) const {
  std::lock_guard guard(accountingLock_);
  // A generation is current only if it matches and no logical disconnect has been issued. For
  // example, generation 5 is already stale after a disconnect call, even while sessionGeneration_
  // is still 5.
  return generation == sessionGeneration_ && !logicalDisconnectIssued_;
}

SessionGeneration MacSPPBridge::currentChannelGeneration() const {
  std::lock_guard guard(accountingLock_);
  return currentChannelGeneration_;
}

std::optional<SessionGeneration> MacSPPBridge::channelGeneration(const Channel* channel) const {
  std::lock_guard guard(accountingLock_);
  auto it = channelGenerations_.find(channel);
  // The map is keyed by raw pointer. The weak pointer stored beside it stops a new channel that
  // reuses a freed channel's address from inheriting the old generation.
  if (it == channelGenerations_.end() || it->second.channel.lock().get() != channel) return std::nullopt;
  return it->second.generation;
}

// --- handlers ----------------------------------------------------------------------------

void MacSPPBridge::setDataReceivedHandler(SPPBridgeDataHandler h) { slots_.setDataReceivedHandler(std::move(h)); }
void MacSPPBridge::setSessionDataReceivedHandler(SPPBridgeSessionDataHandler h) {
  slots_.setSessionDataReceivedHandler(std::move(h));
}
void MacSPPBridge::setDisconnectedHandler(SPPBridgeReasonHandler h) { slots_.setDisconnectedHandler(std::move(h)); }
void MacSPPBridge::setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler h) {
  slots_.setSessionDisconnectedHandler(std::move(h));
}
void MacSPPBridge::setConnectedHandler(SPPBridgeEventHandler h) { slots_.setConnectedHandler(std::move(h)); }
void MacSPPBridge::setSessionConnectedHandler(SPPBridgeSessionEventHandler h) {
  slots_.setSessionConnectedHandler(std::move(h));
}
void MacSPPBridge::setOutputReadyHandler(SPPBridgeEventHandler h) { slots_.setOutputReadyHandler(std::move(h)); }
void MacSPPBridge::setSessionOutputReadyHandler(SPPBridgeSessionEventHandler h) {
  slots_.setSessionOutputReadyHandler(std::move(h));
}
void MacSPPBridge::setDeviceConnectedHandler(SPPBridgeDeviceHandler h) {
  slots_.setDeviceConnectedHandler(std::move(h));
}
void MacSPPBridge::setDeviceDisconnectedHandler(SPPBridgeDeviceHandler h) {
  slots_.setDeviceDisconnectedHandler(std::move(h));
}
// The other setters forward to slots_. The pending-count and wedge handlers live here instead,
// behind extraHandlersLock_, and are read under that lock.
void MacSPPBridge::setPendingCountChangedHandler(PendingCountChangedHandler h) {
  std::lock_guard guard(extraHandlersLock_);
  pendingCountChangedHandler_ = std::move(h);
}
void MacSPPBridge::setWedgeSuspectedHandler(WedgeSuspectedHandler h) {
  std::lock_guard guard(extraHandlersLock_);
  wedgeSuspectedHandler_ = std::move(h);
}

void MacSPPBridge::start() {
  // Only the first call does anything. Registration happens on the I/O thread because
  // closeLinkForDestruction unregisters those notifications there.
  if (started_) return;
  started_ = true;
  performOnIO([](MacSPPBridge& self) { self.registerDeviceNotifications(); });
}

}  // namespace earlink::bridge
