#include "bridge_service/MacSPPBridge.h"

#include <utility>

#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "bridge_service/rfcomm_io/RFCOMMOpenRetry.h"
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/foundation/Dispatch.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& MacSPPBridge::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({.name = "MacSPPBridge"});
  return cls;
}

std::shared_ptr<MacSPPBridge> MacSPPBridge::make() {
  auto bridge = std::shared_ptr<MacSPPBridge>(new MacSPPBridge(runtimeClass()));
  bridge->finishCreation();
  return bridge;
}

MacSPPBridge::MacSPPBridge(std::shared_ptr<rt::Class> cls)
    : Object(std::move(cls)), ioThread_(std::make_unique<StreamIOThread>(std::string(kIOThreadName))) {}

void MacSPPBridge::finishCreation() { ioThread_->start(); }

MacSPPBridge::~MacSPPBridge() { ioThread_->stop(); }

bool MacSPPBridge::isBridgeConnected() { return accountingState().isConnected; }
std::optional<std::string> MacSPPBridge::connectedDeviceAddress() { return accountingState().connectedDeviceAddress; }
std::int64_t MacSPPBridge::bridgePendingTxCount() { return accountingState().pendingCount; }

MacSPPBridge::AccountingState MacSPPBridge::accountingState() const {
  std::lock_guard guard(accountingLock_);
  return {isBridgeConnected_, connectedDeviceAddress_, pendingCount_, sessionGeneration_};
}

void MacSPPBridge::start() { started_ = true; }
SPPBridgeDeviceList MacSPPBridge::bridgeAvailableDevices() { return {}; }
void MacSPPBridge::bridgeConnect(SPPBridgeConnectCompletion) {}
void MacSPPBridge::bridgeConnect(SessionGeneration, SPPBridgeConnectCompletion) {}
void MacSPPBridge::bridgeConnectPagingIfNeeded(SessionGeneration, SPPBridgeConnectCompletion) {}
void MacSPPBridge::bridgeConnectPagingIfNeeded(SessionGeneration, std::optional<std::string>,
                                               SPPBridgeConnectCompletion) {}
void MacSPPBridge::bridgeDisconnect(const std::string&) {}
void MacSPPBridge::bridgeDisconnect(const std::string&, SessionGeneration) {}
void MacSPPBridge::bridgeDisconnectDroppingLink(const std::string&, SessionGeneration) {}
void MacSPPBridge::disconnect(const std::string&, bool, std::optional<SessionGeneration>) {}
void MacSPPBridge::bridgeSend(const SPPBridgeData&) {}
void MacSPPBridge::bridgeClearPendingOutput() {}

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

void MacSPPBridge::rfcommChannelOpenComplete(const ChannelPtr&, platform::bluetooth::IOReturn) {}
void MacSPPBridge::rfcommChannelData(const ChannelPtr&, const void*, std::size_t) {}
void MacSPPBridge::rfcommChannelClosed(const ChannelPtr&) {}
void MacSPPBridge::rfcommChannelWriteComplete(const ChannelPtr&, void*, platform::bluetooth::IOReturn) {}
void MacSPPBridge::btDeviceDidConnect(const DevicePtr&) {}
void MacSPPBridge::btDeviceDidDisconnect(const DevicePtr&) {}

std::optional<platform::bluetooth::ServiceUUID> MacSPPBridge::serviceUUID() const {
  return platform::bluetooth::ServiceUUID::fromString(kServiceUUIDString);
}
bool MacSPPBridge::isBluetoothPoweredOn() const { return false; }
std::vector<MacSPPBridge::DevicePtr> MacSPPBridge::pairedSPPDevices(const platform::bluetooth::ServiceUUID&) {
  return {};
}
SPPBridgeDeviceInfo MacSPPBridge::deviceInfo(const platform::bluetooth::Device&) { return {}; }

}  // namespace earlink::bridge
