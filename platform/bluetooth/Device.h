#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothTypes.h"
#include "platform/bluetooth/ServiceUUID.h"

namespace platform::sim {
class BluetoothWorld;
}

namespace platform::bluetooth {

class Device;
class RFCOMMChannel;
class RFCOMMChannelDelegate;


// A registration for device notifications; the handler stays registered
// until unregister() (from any thread).
class UserNotification {
 public:
  virtual ~UserNotification() = default;
  virtual void unregister() = 0;
};

using DeviceNotificationHandler =
    std::function<void(const std::shared_ptr<UserNotification>& notification, const std::shared_ptr<Device>& device)>;

// Told once when a baseband connection that it asked for completes (or
// fails). Held weakly by the stack.
class DeviceConnectionDelegate {
 public:
  virtual ~DeviceConnectionDelegate() = default;
  virtual void connectionComplete(const std::shared_ptr<Device>& device, IOReturn status) = 0;
};

// A service record of a device.
class ServiceRecord {
 public:
  ServiceRecord(RFCOMMChannelID channelID, IOReturn channelIDStatus)
      : channelID_(channelID), channelIDStatus_(channelIDStatus) {}
  // Non-zero when the record yields no RFCOMM channel ID.
  IOReturn getRFCOMMChannelID(RFCOMMChannelID& channelID) const;

 private:
  RFCOMMChannelID channelID_;
  IOReturn channelIDStatus_;
};

// A paired Bluetooth device. Objects are made once per device and stay the
// same (usable as map keys). Queries are safe from any thread; callbacks
// come on the run loop of the thread that made the call.
class Device : public std::enable_shared_from_this<Device> {
 public:
  // In the stack's stable order.
  static std::vector<std::shared_ptr<Device>> pairedDevices();
  // Every device connecting from now on (no replay of connected ones).
  static std::shared_ptr<UserNotification> registerForConnectNotifications(DeviceNotificationHandler handler);

  std::optional<std::string> name() const;
  // The name, else the address; nullopt when it has neither.
  std::optional<std::string> nameOrAddress() const;
  std::optional<std::string> addressString() const;
  // Whether a baseband connection exists.
  bool isConnected() const;
  std::shared_ptr<ServiceRecord> serviceRecord(const ServiceUUID& uuid) const;

  // Pages the device. Non-zero when the page cannot start (no completion
  // follows); otherwise the delegate hears once, late, or never.
  IOReturn openConnection(const std::shared_ptr<DeviceConnectionDelegate>& delegate, std::uint16_t pageTimeoutSlots,
                          bool authenticationRequired);
  IOReturn closeConnection();

  // Opens a channel asynchronously; `channel` receives the channel object
  // when the stack hands one back. The result reaches the delegate inline,
  // later, more than once or never.
  IOReturn openRFCOMMChannelAsync(std::shared_ptr<RFCOMMChannel>& channel, RFCOMMChannelID channelID,
                                  const std::shared_ptr<RFCOMMChannelDelegate>& delegate);

  // The disconnection of this device.
  std::shared_ptr<UserNotification> registerForDisconnectNotification(DeviceNotificationHandler handler);

  ~Device();

 private:
  friend class RFCOMMChannel;
  friend class ::platform::sim::BluetoothWorld;
  struct State;

 public:
  // Only the simulated world can name the key.
  class Key {
    Key() = default;
    friend class ::platform::sim::BluetoothWorld;
  };
  Device(Key, std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::bluetooth
