#pragma once

#include <optional>
#include <string>

#include "platform/audio/AudioWorld.h"
#include "platform/bluetooth/BluetoothWorld.h"

namespace earlink::bridge::testing {

// The earbuds' serial port service, as the bridge looks for it.
inline const platform::bluetooth::ServiceUUID kEarbudsService =
    *platform::bluetooth::ServiceUUID::fromString("50B71E88-7AA1-43E2-BC5A-1689F436B93C");

// Paired earbuds offering the service on channel 1 that open at once.
inline platform::sim::DeviceConfig earbuds(std::optional<std::string> name, std::optional<std::string> address,
                                           bool connected) {
  platform::sim::DeviceConfig config;
  config.name = std::move(name);
  config.address = std::move(address);
  config.connected = connected;
  config.serviceRecords.push_back({kEarbudsService, 1, 0});
  config.open.resultInline = true;
  config.write.completion = platform::sim::WriteCompletion::Immediate;
  return config;
}

// Audio devices as CoreAudio lists them.
inline platform::sim::AudioDeviceConfig audioOutput(std::optional<std::string> name, std::uint32_t transport) {
  return {std::move(name), transport, 2};
}
inline platform::sim::AudioDeviceConfig bluetoothOutput(std::optional<std::string> name) {
  return audioOutput(std::move(name), platform::audio::kAudioDeviceTransportTypeBluetooth);
}
inline platform::sim::AudioDeviceConfig bluetoothInputOnly(std::optional<std::string> name) {
  return {std::move(name), platform::audio::kAudioDeviceTransportTypeBluetooth, 0};
}

// Both simulated worlds start empty (a powered controller, no devices, no
// listeners) and are emptied again when the test ends.
class SimWorlds {
 public:
  SimWorlds() { reset(); }
  ~SimWorlds() { reset(); }
  SimWorlds(const SimWorlds&) = delete;
  SimWorlds& operator=(const SimWorlds&) = delete;

  platform::sim::BluetoothWorld& bluetooth() { return platform::sim::BluetoothWorld::shared(); }
  platform::sim::AudioWorld& audio() { return platform::sim::AudioWorld::shared(); }

 private:
  static void reset() {
    platform::sim::BluetoothWorld::shared().reset();
    platform::sim::AudioWorld::shared().reset();
  }
};

}  // namespace earlink::bridge::testing
