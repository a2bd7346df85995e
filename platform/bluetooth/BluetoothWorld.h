#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothTypes.h"
#include "platform/bluetooth/Device.h"
#include "platform/bluetooth/HostController.h"
#include "platform/bluetooth/RFCOMMChannel.h"
#include "platform/bluetooth/ServiceUUID.h"

// The simulated Bluetooth world that tests and the host simulator drive.
namespace platform::sim {

using bluetooth::IOReturn;
using bluetooth::RFCOMMChannelID;

// How a device answers openRFCOMMChannelAsync.
struct RFCOMMOpenBehaviour {
  IOReturn callStatus = 0;     // returned by the call itself
  bool handsBackChannel = true;
  bool resultHasChannel = true;  // false: reports come without a channel
  IOReturn resultStatus = 0;   // reported to the delegate
  int resultCount = 1;         // 0: never reported; 2: reported twice
  bool resultInline = false;   // the first report comes inside the call
  double resultDelay = 0;      // later reports: seconds after the call
  bool opens = true;           // the channel reads open from a status-0 report on
  std::uint16_t mtu = 672;     // 0: none negotiated
  bool operator==(const RFCOMMOpenBehaviour&) const = default;
};

enum class ClosedCallback { Inline, Later, Never };

// How a channel answers closeChannel.
struct RFCOMMCloseBehaviour {
  ClosedCallback callback = ClosedCallback::Later;
  bool staysOpen = false;  // still reads open after the close call
  bool operator==(const RFCOMMCloseBehaviour&) const = default;
};

enum class WriteCompletion { Manual, Immediate };

struct RFCOMMWriteBehaviour {
  WriteCompletion completion = WriteCompletion::Manual;
  IOReturn refusal = 0;  // non-zero: writeAsync refuses with it
  bool operator==(const RFCOMMWriteBehaviour&) const = default;
};

// How a device answers openConnection (a page).
struct PageBehaviour {
  IOReturn callStatus = 0;
  bool answers = true;  // false: the delegate never hears
  double delay = 0.5;
  IOReturn status = 0;
  bool connects = true;  // the device reads connected after the answer
  bool operator==(const PageBehaviour&) const = default;
};

struct ServiceRecordConfig {
  bluetooth::ServiceUUID uuid;
  RFCOMMChannelID channelID = 1;
  IOReturn channelIDStatus = 0;
  bool operator==(const ServiceRecordConfig&) const = default;
};

struct DeviceConfig {
  std::optional<std::string> name;
  std::optional<std::string> address;
  bool connected = false;
  std::vector<ServiceRecordConfig> serviceRecords;
  RFCOMMOpenBehaviour open;
  RFCOMMCloseBehaviour close;
  RFCOMMWriteBehaviour write;
  PageBehaviour page;
  IOReturn closeConnectionStatus = 0;
  bool echo = false;  // data written (and completed) comes back as incoming data
  bool operator==(const DeviceConfig&) const = default;
};

// A write the stack has started and not completed yet.
struct PendingWrite {
  std::vector<std::uint8_t> bytes;  // read through the writer's buffer
  void* refcon = nullptr;
  bool operator==(const PendingWrite&) const = default;
};

// What the world remembers is bounded, so that a long-lived process driving
// it (a relay, the host simulator) does not grow with every byte it sends:
// the last kRecordedWrites completed chunks of a channel with counts of all,
// and of a device's channels the last kRecordedChannels and any older one
// still open.
class BluetoothWorld {
 public:
  static constexpr std::size_t kRecordedWrites = 64;
  static constexpr std::size_t kRecordedChannels = 16;

  static BluetoothWorld& shared();

  // A powered controller and no devices; every registration dropped.
  void reset();
  void setHostControllerPresent(bool present);
  void setPowerState(int state);

  std::shared_ptr<bluetooth::Device> addPairedDevice(DeviceConfig config);
  DeviceConfig config(const std::shared_ptr<bluetooth::Device>& device) const;
  // Replaces the behaviour and records; connection changes go through
  // setConnected.
  void updateConfig(const std::shared_ptr<bluetooth::Device>& device, const DeviceConfig& config);
  // Connecting notifies connect registrations; disconnecting notifies the
  // device's disconnect registrations and closes its open channels.
  void setConnected(const std::shared_ptr<bluetooth::Device>& device, bool connected);

  // The channels opened to the device, oldest first: the last
  // kRecordedChannels of them and any older one still open.
  std::vector<std::shared_ptr<bluetooth::RFCOMMChannel>> channels(const std::shared_ptr<bluetooth::Device>& device) const;
  std::shared_ptr<bluetooth::RFCOMMChannel> lastChannel(const std::shared_ptr<bluetooth::Device>& device) const;
  int openCallCount(const std::shared_ptr<bluetooth::Device>& device) const;
  int pageCallCount(const std::shared_ptr<bluetooth::Device>& device) const;
  int closeConnectionCount(const std::shared_ptr<bluetooth::Device>& device) const;

  // One more open report, on the opener's run loop.
  void deliverOpenResult(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, IOReturn status);
  void setChannelOpen(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, bool open);
  void setChannelMTU(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, std::uint16_t mtu);
  void setWriteBehaviour(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, RFCOMMWriteBehaviour behaviour);
  // Incoming bytes, on the opener's run loop.
  void deliverData(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, std::vector<std::uint8_t> bytes);
  // The channel closes on its own: reads closed, closed callback later.
  void deliverClosed(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel);
  int closeCallCount(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel) const;

  std::vector<PendingWrite> pendingWrites(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel) const;
  // The last (at most kRecordedWrites) chunks whose write completed with
  // status 0, in order.
  std::vector<std::vector<std::uint8_t>> completedWrites(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel) const;
  // Every chunk and byte whose write completed with status 0.
  std::uint64_t completedWriteCount(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel) const;
  std::uint64_t completedByteCount(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel) const;
  // Completes the oldest pending write on the writer's run loop; false when
  // none is pending.
  bool completeWrite(const std::shared_ptr<bluetooth::RFCOMMChannel>& channel, IOReturn status = 0);

  // Registrations not yet unregistered.
  int connectRegistrationCount() const;
  int disconnectRegistrationCount(const std::shared_ptr<bluetooth::Device>& device) const;

 private:
  friend class bluetooth::Device;
  friend class bluetooth::RFCOMMChannel;
  friend class bluetooth::HostController;
  BluetoothWorld();
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
