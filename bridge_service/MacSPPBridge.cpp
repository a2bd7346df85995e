#include "bridge_service/MacSPPBridge.h"

#include <algorithm>
#include <utility>

#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "bridge_service/rfcomm_io/RFCOMMOpenDelegate.h"
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/bluetooth/HostController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
namespace bt = platform::bluetooth;
using bt::IOReturn;

namespace {

constexpr char kNotConnectedText[] =
    "Orvane Quillpods are not connected to this Mac. Take them out of the case and connect to them from the "
    "Bluetooth menu.";
constexpr char kNoDevicesText[] = "No Orvane Quillpods found. Pair your Quillpods in the Mac's Bluetooth settings.";
constexpr char kBluetoothOffText[] = "Bluetooth is turned off. Please enable Bluetooth in System Settings.";
constexpr char kCloseTimeoutText[] = "RFCOMM previous channel close timeout";

const platform::OSLog& rfcommLog() {
  static const auto* const log = new platform::OSLog("co.orvane.hearable.spp-bridge", "RFCOMM");
  return *log;
}

std::string hex32(IOReturn status) { return fmt::format("0x{:08X}", static_cast<std::uint32_t>(status)); }

std::string staleText() { return std::string(SPPBridgeConnectFailure::staleGeneration); }

}  // namespace

// The page's completion object. The stack holds it weakly, so the bridge
// keeps it until the stack answers.
class MacSPPBridge::BasebandOpenDelegate final : public rt::Object, public bt::DeviceConnectionDelegate {
 public:
  using OnComplete = std::function<void(IOReturn status)>;

  static const std::shared_ptr<rt::Class>& runtimeClass() {
    static const std::shared_ptr<rt::Class> cls = rt::registerClass({
        .name = "BasebandOpenDelegate",
        .superclass = rt::rootClass(),
        .methods = {{"connectionComplete:status:",
                     rt::implementationWithBlock(
                         [](BasebandOpenDelegate& self, std::shared_ptr<bt::Device> device, IOReturn status) {
                           self.connectionComplete(device, status);
                         }),
                     "v@:@i"}},
        .init = {},
    });
    return cls;
  }

  explicit BasebandOpenDelegate(OnComplete onComplete)
      : Object(runtimeClass()), onComplete_(std::move(onComplete)) {}

  void connectionComplete(const std::shared_ptr<bt::Device>&, IOReturn status) override { onComplete_(status); }

 private:
  const OnComplete onComplete_;
};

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
  return cls;
}

std::shared_ptr<MacSPPBridge> MacSPPBridge::make(std::string_view serviceUUIDString) {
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
  config.isChannelAlive = [weak] {
    auto self = weak.lock();
    return self && self->connectedDevice_ && self->connectedDevice_->isConnected();
  };
  config.dequeueNextPacket = [weak]() -> std::optional<RFCOMMWritePump::Packet> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    std::lock_guard guard(self->accountingLock_);
    if (self->cmdSendQueue_.empty()) return std::nullopt;
    RFCOMMWritePump::Packet packet{std::move(self->cmdSendQueue_.front()), false};
    self->cmdSendQueue_.erase(self->cmdSendQueue_.begin());
    return packet;
  };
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
  config.onPacketCompleted = [weak] {
    if (auto self = weak.lock()) self->packetFinished();
  };
  config.onPacketDropped = [weak] {
    if (auto self = weak.lock()) self->packetFinished();
  };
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
    ioThread_->performSync([this] { closeLinkForDestruction(); });
  }
  ioThread_->stop();
}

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
  ioThread_->perform([weak = weakSelf(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void MacSPPBridge::runOnIO(std::function<void(MacSPPBridge&)> work) {
  if (ioThread_->isCurrent()) {
    work(*this);
  } else {
    performOnIO(std::move(work));
  }
}

MacSPPBridge::TimerPtr MacSPPBridge::scheduleOnIO(double delay, std::function<void(MacSPPBridge&)> work) {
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
  if (auto handler = slots_.connectedHandler()) deliverOnMain([handler, generation] { handler(generation); });
}

void MacSPPBridge::raiseDisconnected(const std::string& reason, SessionGeneration generation) {
  if (auto handler = slots_.disconnectedHandler()) {
    deliverOnMain([handler, reason, generation] { handler(reason, generation); });
  }
}

void MacSPPBridge::raiseData(SPPBridgeData data, SessionGeneration generation) {
  if (auto handler = slots_.dataReceivedHandler()) {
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
    handler = pendingCountChangedHandler_;
  }
  // Always later, so several changes may be read as one final count.
  if (handler) platform::Queue::main()->async(std::move(handler));
}

void MacSPPBridge::complete(SPPBridgeConnectCompletion completion, bool ok, std::optional<std::string> reason) {
  if (!completion) return;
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
  return {isBridgeConnected_, connectedDeviceAddress_, pendingCount_, sessionGeneration_};
}

bool MacSPPBridge::isGenerationCurrent(SessionGeneration generation) const {
  std::lock_guard guard(accountingLock_);
  return generation == sessionGeneration_ && !logicalDisconnectIssued_;
}

SessionGeneration MacSPPBridge::currentChannelGeneration() const {
  std::lock_guard guard(accountingLock_);
  return currentChannelGeneration_;
}

std::optional<SessionGeneration> MacSPPBridge::channelGeneration(const Channel* channel) const {
  std::lock_guard guard(accountingLock_);
  auto it = channelGenerations_.find(channel);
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
void MacSPPBridge::setPendingCountChangedHandler(PendingCountChangedHandler h) {
  std::lock_guard guard(extraHandlersLock_);
  pendingCountChangedHandler_ = std::move(h);
}
void MacSPPBridge::setWedgeSuspectedHandler(WedgeSuspectedHandler h) {
  std::lock_guard guard(extraHandlersLock_);
  wedgeSuspectedHandler_ = std::move(h);
}

// --- start and discovery ----------------------------------------------------------------

void MacSPPBridge::start() {
  if (started_) return;
  started_ = true;
  performOnIO([](MacSPPBridge& self) { self.registerDeviceNotifications(); });
}

std::string MacSPPBridge::nameOrUnknown(const bt::Device& device) { return device.nameOrAddress().value_or("?"); }

std::string MacSPPBridge::addressOrUnknown(const bt::Device& device) { return device.addressString().value_or("?"); }

std::optional<bt::ServiceUUID> MacSPPBridge::serviceUUID() const {
  auto uuid = bt::ServiceUUID::fromString(serviceUUIDString_);
  if (!uuid) return std::nullopt;
  return bt::ServiceUUID::withBytes(uuid->bytes);
}

bool MacSPPBridge::isBluetoothPoweredOn() const {
  auto controller = bt::HostController::defaultController();
  if (!controller) {
    platform::nslog("[MacSPPBridge] No Bluetooth host controller found");
    return false;
  }
  const int state = controller->powerState();
  platform::nslog("[MacSPPBridge] Bluetooth power state: {} (1=ON, 0=OFF)", state);
  return state == bt::kPowerStateOn;
}

std::vector<MacSPPBridge::DevicePtr> MacSPPBridge::pairedSPPDevices(const bt::ServiceUUID& uuid) {
  std::vector<DevicePtr> devices;
  for (auto& device : bt::Device::pairedDevices()) {
    if (device && device->serviceRecord(uuid)) devices.push_back(device);
  }
  return devices;
}

SPPBridgeDeviceInfo MacSPPBridge::deviceInfo(const bt::Device& device) {
  return makeSPPBridgeDeviceInfo(device.name(), device.addressString(), device.isConnected());
}

SPPBridgeDeviceList MacSPPBridge::bridgeAvailableDevices() {
  if (!isBluetoothPoweredOn()) {
    platform::nslog("[MacSPPBridge] bridgeAvailableDevices: Bluetooth is OFF");
    return {};
  }
  auto uuid = serviceUUID();
  if (!uuid) {
    platform::nslog("[MacSPPBridge] bridgeAvailableDevices: invalid SPP UUID");
    return {};
  }
  auto devices = pairedSPPDevices(*uuid);
  platform::nslog("[MacSPPBridge] bridgeAvailableDevices: {} paired SPP devices", devices.size());
  SPPBridgeDeviceList list;
  for (auto& device : devices) list.push_back(deviceInfo(*device));
  return list;
}

void MacSPPBridge::registerDeviceNotifications() {
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  btConnectNotification_ = bt::Device::registerForConnectNotifications(
      [weak](const std::shared_ptr<bt::UserNotification>&, const DevicePtr& device) {
        if (auto self = weak.lock()) self->btDeviceDidConnect(device);
      });
  if (isBridgeConnected()) return;
  auto uuid = serviceUUID();
  if (!uuid) return;
  for (auto& device : pairedSPPDevices(*uuid)) {
    if (device->isConnected()) {
      deviceDetected(device);
      return;
    }
  }
}

void MacSPPBridge::btDeviceDidConnect(const DevicePtr& device) {
  runOnIO([device](MacSPPBridge& self) { self.handleDeviceDidConnect(device); });
}

void MacSPPBridge::btDeviceDidDisconnect(const DevicePtr& device) {
  runOnIO([device](MacSPPBridge& self) { self.handleDeviceDidDisconnect(device); });
}

void MacSPPBridge::handleDeviceDidConnect(const DevicePtr& device) {
  if (!device || isBridgeConnected()) return;
  auto uuid = serviceUUID();
  if (!uuid) return;
  if (device->serviceRecord(*uuid)) {
    deviceDetected(device);
    return;
  }
  // The record may only show up a moment after the link does.
  scheduleOnIO(kServiceRecordRecheckDelay, [device, uuid = *uuid](MacSPPBridge& self) {
    if (!self.isBridgeConnected() && device->serviceRecord(uuid)) self.deviceDetected(device);
  });
}

void MacSPPBridge::deviceDetected(const DevicePtr& device) {
  platform::nslog("[MacSPPBridge] SPP device detected: {} ({})", nameOrUnknown(*device),
                  device->addressString().value_or(""));
  if (btDisconnectNotification_) btDisconnectNotification_->unregister();
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  btDisconnectNotification_ = device->registerForDisconnectNotification(
      [weak](const std::shared_ptr<bt::UserNotification>&, const DevicePtr& gone) {
        if (auto self = weak.lock()) self->btDeviceDidDisconnect(gone);
      });
  raiseDeviceConnected(deviceInfo(*device));
}

void MacSPPBridge::handleDeviceDidDisconnect(const DevicePtr& device) {
  if (!device) return;
  closeGate().didDisconnect(device->addressString());
  platform::nslog("[MacSPPBridge] SPP device disconnected: {}", nameOrUnknown(*device));
  if (btDisconnectNotification_) btDisconnectNotification_->unregister();
  btDisconnectNotification_ = nullptr;
  raiseDeviceDisconnected(deviceInfoWithConnected(deviceInfo(*device), false));
}

// --- connect road --------------------------------------------------------------------------

void MacSPPBridge::bridgeConnect(SPPBridgeConnectCompletion completion) {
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
  {
    std::unique_lock lock(accountingLock_);
    if (generation == 0 || generation < sessionGeneration_) {
      lock.unlock();
      complete(std::move(completion), false, staleText());
      return;
    }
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
        cmdSendQueue_.clear();
        droppedQueued = true;
      }
    }
  }
  if (droppedQueued) notifyPendingCountChanged();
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
    if (generation != sessionGeneration_ || logicalDisconnectIssued_) {
      lock.unlock();
      complete(std::move(completion), false, staleText());
      return;
    }
    if (isBridgeConnected_) {
      currentChannelGeneration_ = generation;
      if (rfcommChannel_) channelGenerations_[rfcommChannel_.get()] = {rfcommChannel_, generation};
      lock.unlock();
      complete(std::move(completion), false, std::string(SPPBridgeConnectRefusal::alreadyConnected));
      return;
    }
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
    currentChannelGeneration_ = generation;
  }
  lastTornDownDevice_ = nullptr;

  if (closeGate().isClosing()) {
    connectCompletion_ = completion;
    platform::nslog("[MacSPPBridge] Waiting for the previous RFCOMM channel to close");
    std::weak_ptr<MacSPPBridge> weak = weakSelf();
    closeGate().whenReady([weak, generation, pagingAllowed, lastDeviceAddress,
                           completion](RFCOMMCloseGate::Readiness readiness) {
      auto self = weak.lock();
      if (!self) return;
      self->connectCompletion_ = nullptr;
      switch (readiness) {
        case RFCOMMCloseGate::Readiness::timedOut:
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
    if (IOReturn status = record->getRFCOMMChannelID(channelID); status != 0) {
      platform::nslog("[MacSPPBridge] getRFCOMMChannelID failed: {}", hex32(status));
      complete(std::move(completion), false, std::string("Could not get RFCOMM channel ID"));
      return;
    }
    platform::nslog("[MacSPPBridge] RFCOMM channel ID = {}", static_cast<int>(channelID));
    connectedDevice_ = device;
    openingChannelID_ = channelID;
    openRetry().begin(generation, device->addressString());
    openRFCOMM(device, channelID, generation, std::move(completion));
    return;
  }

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
  if (devices.empty()) {
    platform::nslog("[MacSPPBridge] bridgeConnect: no paired device has SPP service");
    complete(std::move(completion), false, std::string(kNoDevicesText));
    return;
  }
  platform::nslog("[MacSPPBridge] bridgeConnect: {} SPP devices paired, none connected", devices.size());
  complete(std::move(completion), false, std::string(kNotConnectedText));
}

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

// --- paging ------------------------------------------------------------------------------------

MacSPPBridge::DevicePtr MacSPPBridge::pagingTarget(const std::vector<DevicePtr>& devices,
                                                   const std::optional<std::string>& lastDeviceAddress) const {
  std::vector<std::string> addresses;
  for (auto& device : devices) addresses.push_back(device->addressString().value_or(""));
  auto listed = [&](const std::optional<std::string>& address) {
    return address && std::find(addresses.begin(), addresses.end(), *address) != addresses.end();
  };
  std::optional<std::string> chosen;
  if (listed(lastConnectedDeviceAddress_)) {
    chosen = lastConnectedDeviceAddress_;
  } else if (listed(lastDeviceAddress)) {
    chosen = lastDeviceAddress;
  } else if (addresses.size() == 1) {
    chosen = addresses.front();
  }
  if (!chosen) return nullptr;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (addresses[i] == *chosen) return devices[i];
  }
  return nullptr;
}

void MacSPPBridge::pageBaseband(const DevicePtr& device, SessionGeneration generation,
                                SPPBridgeConnectCompletion completion) {
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): opening baseband to {} ({})", nameOrUnknown(*device),
                  addressOrUnknown(*device));
  cancelBasebandOpen();
  const std::uint64_t openID = basebandOpenID_;
  connectCompletion_ = std::move(completion);
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  auto delegate = std::make_shared<BasebandOpenDelegate>([weak, device, openID, generation](IOReturn status) {
    // Always handed over, never run inline, whatever thread the stack uses.
    if (auto self = weak.lock()) {
      self->performOnIO([device, openID, generation, status](MacSPPBridge& bridge) {
        bridge.pageDelegates_.erase(openID);
        bridge.basebandOpenFinished(device, status, openID, generation);
      });
    }
  });
  pageDelegates_[openID] = delegate;
  isPagingBaseband_ = true;
  const IOReturn rc = device->openConnection(delegate, SPPBridgePaging::pageTimeoutSlots, false);
  if (rc != 0) {
    pageDelegates_.erase(openID);
    basebandOpenFinished(device, rc, openID, generation);
    return;
  }
  basebandOpenTimer_ = scheduleOnIO(SPPBridgePaging::extraConnectTime, [device, openID, generation](MacSPPBridge& self) {
    self.basebandOpenFinished(device, std::nullopt, openID, generation);
  });
}

void MacSPPBridge::basebandOpenFinished(const DevicePtr& device, std::optional<IOReturn> status, std::uint64_t openID,
                                        SessionGeneration generation) {
  if (openID != basebandOpenID_ || !isPagingBaseband_) {
    if (status && *status == 0) closeUnwantedPagedLink(device, "page completed after it was given up");
    return;
  }
  isPagingBaseband_ = false;
  StreamIOThread::invalidateTimer(basebandOpenTimer_);
  basebandOpenTimer_ = nullptr;
  const bool connected = device->isConnected();
  const std::string rc = status ? hex32(*status) : std::string("none (no callback)");
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): baseband open rc={} connected={}", rc, connected ? 1 : 0);
  const bool current = isGenerationCurrent(generation);
  if (connected && current) {
    settlingPagedDevice_ = device;
    basebandOpenTimer_ = scheduleOnIO(SPPBridgePaging::settleDelay, [openID, device, generation](MacSPPBridge& self) {
      self.settleFinished(openID, device, generation);
    });
    return;
  }
  auto completion = std::exchange(connectCompletion_, nullptr);
  const std::string text =
      current ? "Orvane Quillpods did not answer the Mac's Bluetooth connection request (" + rc +
                    "). Take them out of the case and connect to them from the Bluetooth menu."
              : staleText();
  complete(std::move(completion), false, text);
  if (connected) closeUnwantedPagedLink(device, "its connect attempt ended while paging");
}

void MacSPPBridge::settleFinished(std::uint64_t openID, const DevicePtr& device, SessionGeneration generation) {
  if (openID != basebandOpenID_) return;
  basebandOpenTimer_ = nullptr;
  settlingPagedDevice_ = nullptr;
  if (!connectCompletion_) {
    closeUnwantedPagedLink(device, "its connect ended while the link settled");
    return;
  }
  auto completion = std::exchange(connectCompletion_, nullptr);
  if (!isGenerationCurrent(generation)) {
    // A newer generation took over while the link settled: nobody asked for
    // this link any more.
    complete(std::move(completion), false, staleText());
    closeUnwantedPagedLink(device, "its connect ended while the link settled");
    return;
  }
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): baseband up; opening RFCOMM");
  performConnect(generation, false, std::nullopt, std::move(completion));
}

void MacSPPBridge::cancelBasebandOpen() {
  ++basebandOpenID_;
  isPagingBaseband_ = false;
  StreamIOThread::invalidateTimer(basebandOpenTimer_);
  basebandOpenTimer_ = nullptr;
  if (auto settling = std::exchange(settlingPagedDevice_, nullptr)) {
    closeUnwantedPagedLink(settling, "its connect was cancelled while the link settled");
  }
}

void MacSPPBridge::closeUnwantedPagedLink(const DevicePtr& device, const std::string& reason) {
  scheduleOnIO(kUnwantedPagedLinkDelay, [device, reason](MacSPPBridge& self) {
    const bool inUse = self.isPagingBaseband_ || self.connectCompletion_ || self.isBridgeConnected();
    if (!device->isConnected()) return;
    if (inUse) {
      platform::nslog("[MacSPPBridge] bridgeConnect(paging): keeping the paged link ({}): in use again", reason);
      return;
    }
    const IOReturn rc = device->closeConnection();
    platform::nslog("[MacSPPBridge] bridgeConnect(paging): closing the Bluetooth link to {} ({}): {}; rc={}",
                    nameOrUnknown(*device), addressOrUnknown(*device), reason, hex32(rc));
    rfcommLog().log(platform::LogLevel::Error, "closed an unwanted paged link reason={} rc={}", reason, rc);
  });
}

// --- RFCOMM open ---------------------------------------------------------------------------------

RFCOMMOpenRetry& MacSPPBridge::openRetry() {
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
  if (!isGenerationCurrent(generation)) {
    // A retry's reopen leaves its completion to the teardown that ends it.
    if (!connectCompletion_) complete(std::move(completion), false, staleText());
    return;
  }
  connectCompletion_ = completion;
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  RFCOMMOpenRetry::OpenActions actions;
  actions.isCurrent = [weak, generation] {
    auto self = weak.lock();
    return self && self->isGenerationCurrent(generation);
  };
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
  actions.retire = [weak]() -> std::shared_ptr<void> {
    auto self = weak.lock();
    return self ? self->retireCurrentChannel() : nullptr;
  };
  actions.reopen = [weak, device, channelID, generation, completion](const std::string& reason) {
    auto self = weak.lock();
    if (!self) return;
    rfcommLog().log(platform::LogLevel::Error, "retry fired generation={} retiredOpen={} reason={}", generation,
                    self->currentOpenID_, reason);
    self->openRFCOMM(device, channelID, generation, completion);
  };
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
    channelGenerations_.clear();
    if (channel) channelGenerations_[channel.get()] = {channel, generation};
  }
  lastClosedChannel_.reset();
  currentChannelHasOpened_ = false;
  if (rc != 0) {
    const bool usable = channel && (channel->isOpen() || channel->getMTU() != 0);
    auto result = openRetry().completed(openID, generation, rc, usable, channel == nullptr);
    applyOpenResult(result, channel, rc, generation, openID);
    return;
  }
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
    case RFCOMMOpenRetry::Completion::stale:
    case RFCOMMOpenRetry::Completion::retryScheduled:
      return;
    case RFCOMMOpenRetry::Completion::connected:
      if (!channel) return;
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
  auto delegate = RFCOMMOpenDelegate::origin(channel);
  if (!delegate) return;
  runOnIO([channel, status, generation = delegate->generation(), openID = delegate->open()](MacSPPBridge& self) {
    self.handleOpenResult(channel, status, generation, openID);
  });
}

void MacSPPBridge::connectTimeoutFired() {
  connectTimeoutTimer_ = nullptr;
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
  if (!channel || channel != rfcommChannel_ || currentChannelHasOpened_) return;
  SessionGeneration generation;
  {
    std::unique_lock lock(accountingLock_);
    if (currentChannelGeneration_ != sessionGeneration_ || logicalDisconnectIssued_) return;
    currentChannelHasOpened_ = true;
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
  const std::uint16_t mtu = channel->getMTU();
  if (mtu != 0) {
    negotiatedMTU_ = mtu;
    platform::nslog("[MacSPPBridge] handleChannelOpened: RFCOMM channel open (negotiated MTU={})", mtu);
  } else {
    platform::nslog("[MacSPPBridge] handleChannelOpened: RFCOMM channel open (using default chunk size={})",
                    kConfiguredMaxChunkSize);
  }
  startSendTimer();
  raiseConnected(generation);
  if (auto completion = std::exchange(connectCompletion_, nullptr)) complete(std::move(completion), true, std::nullopt);
}

// --- disconnect and teardown ------------------------------------------------------------------------

void MacSPPBridge::bridgeDisconnect(const std::string& reason) {
  SessionGeneration generation;
  {
    std::lock_guard guard(accountingLock_);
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
  {
    std::lock_guard guard(accountingLock_);
    g = generation.value_or(currentChannelGeneration_);
    if (g != sessionGeneration_) return;
    first = !logicalDisconnectIssued_;
    if (first) {
      logicalDisconnectIssued_ = true;
      isBridgeConnected_ = false;
      connectedDeviceAddress_.reset();
      cmdSendQueue_.clear();
      pendingCount_ = 0;
    }
  }
  notifyPendingCountChanged();
  if (first) raiseDisconnected(reason, g);
  performOnIO([reason, dropLink](MacSPPBridge& self) { self.tearDown(reason, dropLink, std::nullopt); });
}

void MacSPPBridge::tearDown(const std::string& reason, bool dropLink, std::optional<std::string> completionText) {
  if (isDisconnecting_) return;
  isDisconnecting_ = true;
  closeGate().cancelPendingOpen();
  openRetry().cancel();
  cancelBasebandOpen();
  if (reason == SPPBridgeDisconnectReason::requested && currentChannelHasOpened_) {
    // A repeated teardown has no device any more; it must not erase what
    // the first one recorded.
    if (auto peer = connectedDevice_ ? connectedDevice_->addressString() : std::nullopt) {
      openRetry().requestedDisconnect(peer);
    }
  }
  StreamIOThread::invalidateTimer(connectTimeoutTimer_);
  connectTimeoutTimer_ = nullptr;
  if (auto completion = std::exchange(connectCompletion_, nullptr)) {
    complete(std::move(completion), false,
             completionText.value_or("Disconnected before the RFCOMM channel opened (" + reason + ")"));
  }
  StreamIOThread::invalidateTimer(sendTimer_);
  sendTimer_ = nullptr;
  auto channel = std::exchange(rfcommChannel_, nullptr);
  if (currentChannelHasOpened_ && channel) {
    lastClosedChannel_ = channel;
    lastClosedGeneration_ = currentChannelGeneration();
  }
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
  if (connectedDevice_) lastTornDownDevice_ = std::exchange(connectedDevice_, nullptr);
  isDisconnecting_ = false;
}

// --- send queue and channel events --------------------------------------------------------------------

void MacSPPBridge::bridgeSend(const SPPBridgeData& data) {
  {
    std::lock_guard guard(accountingLock_);
    if (logicalDisconnectIssued_ || data.empty()) {
      // Dropped; the event still tells the host the count stands. The pump
      // discards an empty packet without reporting it, so one would count
      // as pending forever.
    } else {
      cmdSendQueue_.push_back(data);
      ++pendingCount_;
    }
  }
  notifyPendingCountChanged();
  performOnIO([](MacSPPBridge& self) { self.writePump_->tick(); });
}

void MacSPPBridge::bridgeClearPendingOutput() {
  {
    std::lock_guard guard(accountingLock_);
    const auto queued = static_cast<std::int64_t>(cmdSendQueue_.size());
    cmdSendQueue_.clear();
    pendingCount_ = std::max<std::int64_t>(0, pendingCount_ - queued);
  }
  notifyPendingCountChanged();
  performOnIO([](MacSPPBridge& self) { self.writePump_->clearPartialPacketIfIdle(); });
}

void MacSPPBridge::packetFinished() {
  {
    std::lock_guard guard(accountingLock_);
    pendingCount_ = std::max<std::int64_t>(0, pendingCount_ - 1);
  }
  notifyPendingCountChanged();
}

void MacSPPBridge::startSendTimer() {
  if (sendTimer_) return;
  sendTimer_ = ioThread_->schedulePeriodic(kSendTickInterval, [weak = weakSelf()] {
    if (auto self = weak.lock()) self->writePump_->tick();
  });
}

bool MacSPPBridge::checkWriteRejection(IOReturn status) {
  if (status != kWriteRejectedStatus) return false;
  if (!connectedDevice_ || !connectedDevice_->isConnected()) return false;
  WedgeSuspectedHandler handler;
  {
    std::lock_guard guard(extraHandlersLock_);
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
  SPPBridgeData copy(bytes, bytes + (bytes ? length : 0));
  runOnIO([channel, generation, copy = std::move(copy)](MacSPPBridge& self) mutable {
    self.handleChannelData(channel, generation, std::move(copy));
  });
}

void MacSPPBridge::handleChannelData(const ChannelPtr& channel, std::optional<SessionGeneration> generation,
                                     SPPBridgeData data) {
  bool onClosedChannel = false;
  if (!rfcommChannel_) {
    if (channel != lastClosedChannel_.lock()) return;
    onClosedChannel = true;
  } else if (channel != rfcommChannel_) {
    logStaleChannel(channel, "data (" + std::to_string(data.size()) + " bytes)");
    return;
  }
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
  if (closeGate().didClose(channel.get())) return;
  if (!generation || *generation != currentChannelGeneration()) return;
  if (!rfcommChannel_) return;
  if (channel == rfcommChannel_) {
    platform::nslog("[MacSPPBridge] rfcommChannelClosed delegate called");
    disconnect(std::string(SPPBridgeDisconnectReason::deviceDisconnected), false, std::nullopt);
    return;
  }
  logStaleChannel(channel, "close");
}

void MacSPPBridge::rfcommChannelWriteComplete(const ChannelPtr&, void* refcon, IOReturn status) {
  runOnIO([refcon, status](MacSPPBridge& self) { self.writePump_->handleWriteComplete(refcon, status); });
}

void MacSPPBridge::logStaleChannel(const ChannelPtr& channel, const std::string& what) {
  std::erase_if(loggedStaleChannels_, [](const std::weak_ptr<Channel>& logged) { return logged.expired(); });
  for (auto& logged : loggedStaleChannels_) {
    if (logged.lock() == channel) return;
  }
  loggedStaleChannels_.push_back(channel);
  platform::nslog("[MacSPPBridge] WARNING: Dropping stale RFCOMM channel {}", what);
}

}  // namespace earlink::bridge
