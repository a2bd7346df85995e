/*
 * Finds the paired devices offering the bridge's service UUID, lists them for clients and watches
 * the stack's device notifications. Notifications arrive on any thread and are moved to the I/O
 * thread. A device carrying the service record is "detected": a disconnect notification is
 * registered on that device alone and a device-connected event is raised. Its later disconnect
 * tells the close gate and raises a device-disconnected event.
 */
#include "bridge_service/MacSPPBridge.h"

#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"
#include "platform/bluetooth/HostController.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge {

namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// --- start and discovery ----------------------------------------------------------------

std::string MacSPPBridge::nameOrUnknown(const bt::Device& device) { return device.nameOrAddress().value_or("?"); }

std::string MacSPPBridge::addressOrUnknown(const bt::Device& device) { return device.addressString().value_or("?"); }

// The text is parsed again on every call. Text that does not parse gives no UUID, and callers then
// report an invalid UUID or do nothing.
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
  // Anything but the on state counts as off, and so does having no controller at all.
  return state == bt::kPowerStateOn;
}

std::vector<MacSPPBridge::DevicePtr> MacSPPBridge::pairedSPPDevices(const bt::ServiceUUID& uuid) {
  std::vector<DevicePtr> devices;
  // Null entries and devices without a record for the UUID are skipped. The order of pairedDevices
  // is kept, and performConnect takes the first connected device in that order.
  for (auto& device : bt::Device::pairedDevices()) {
    if (device && device->serviceRecord(uuid)) devices.push_back(device);
  }
  return devices;
}

SPPBridgeDeviceInfo MacSPPBridge::deviceInfo(const bt::Device& device) {
  return makeSPPBridgeDeviceInfo(device.name(), device.addressString(), device.isConnected());
}

SPPBridgeDeviceList MacSPPBridge::bridgeAvailableDevices() {
  // Bluetooth being off or an unparsable UUID gives an empty list, the same as having no such
  // devices.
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
  // One connect notification covers every device and is kept for the bridge's life; only the
  // per-device disconnect watch is replaced.
  btConnectNotification_ = bt::Device::registerForConnectNotifications(
      [weak](const std::shared_ptr<bt::UserNotification>&, const DevicePtr& device) {
        if (auto self = weak.lock()) self->btDeviceDidConnect(device);
      });
  // While connected there is no startup scan. Otherwise the first paired device with the service
  // that is already connected is reported, so a device present at start is not missed.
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
  // Device connects are ignored while the bridge is connected.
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
  // Only one device's disconnect is watched at a time: each detection unregisters the previous
  // watch before registering the new one.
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
  // The close gate is told first, with the device's address, before the watch is dropped and the
  // event is raised.
  closeGate().didDisconnect(device->addressString());
  platform::nslog("[MacSPPBridge] SPP device disconnected: {}", nameOrUnknown(*device));
  if (btDisconnectNotification_) btDisconnectNotification_->unregister();
  btDisconnectNotification_ = nullptr;
  // The event always reports the device as not connected, whatever the device itself reads at this
  // moment.
  raiseDeviceDisconnected(deviceInfoWithConnected(deviceInfo(*device), false));
}

}  // namespace earlink::bridge
