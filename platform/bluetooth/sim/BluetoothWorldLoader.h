#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/BluetoothTypes.h"
#include "platform/bluetooth/BluetoothWorld.h"

namespace platform::sim {

// What a service process's simulated Bluetooth world holds.
struct BluetoothWorldDescription {
  bool hostControllerPresent = true;
  int powerState = bluetooth::kPowerStateOn;
  std::vector<DeviceConfig> devices;
  bool operator==(const BluetoothWorldDescription&) const = default;
};

// Fills the simulated Bluetooth world of a launched service process, which no
// test can reach into: from the JSON file the launcher's environment names in
// PLATFORM_SIM_WORLD (platform configuration, not the system's), or, without
// one, with one paired, connected pair of earbuds offering the earbuds' serial
// port service that echo what they receive.
//
// The file is read strictly: a document of this shape, every key known, every
// value of its type and range, or nothing of it is used.
//
//   {"hostControllerPresent": true,            optional, default true
//    "poweredOn": true,                        optional, default true
//    "devices": [                              required, in the stack's order
//      {"name": "Quillpods",                   optional
//       "address": "AA-BB-CC-DD-EE-01",        optional
//       "connected": true,                     optional, default false
//       "serviceRecords": [{"uuid": "50B71E88-...", "channelID": 1, "channelIDStatus": 0}],
//       "echo": true,                          optional, default false
//       "open": {"callStatus", "handsBackChannel", "resultHasChannel", "resultStatus", "resultCount",
//                "resultInline", "resultDelay", "opens", "mtu"},
//       "close": {"callback": "inline" | "later" | "never", "staysOpen"},
//       "write": {"completion": "immediate" | "manual", "refusal"},
//       "page": {"callStatus", "answers", "delay", "status", "connects"},
//       "closeConnectionStatus": 0}]}
//
// Members of "open", "close", "write" and "page" are optional and default as
// in DeviceConfig, except that writes complete at once unless "manual" is
// asked for: nothing inside a service process could complete them by hand.
// Statuses are integers from -2^31 to 2^32 - 1 (the stack's 0xE00002xx codes
// fit as written); delays are seconds from 0 to 3600.
class BluetoothWorldLoader {
 public:
  static constexpr const char* kWorldVariable = "PLATFORM_SIM_WORLD";
  static constexpr std::size_t kMaxFileSize = 1 << 20;
  static constexpr std::string_view kEarbudsServiceUUID = "50B71E88-7AA1-43E2-BC5A-1689F436B93C";

  // One paired, connected pair of earbuds on channel 1 that open at once,
  // complete writes at once and echo them.
  static BluetoothWorldDescription defaultWorld();

  // nullopt with `error` naming the first offending member.
  static std::optional<BluetoothWorldDescription> parse(std::string_view text, std::string* error = nullptr);
  // A regular file of at most kMaxFileSize bytes, parsed as above.
  static std::optional<BluetoothWorldDescription> readFile(const std::string& path, std::string* error = nullptr);

  // Resets the shared world and fills it.
  static void apply(const BluetoothWorldDescription& world);

  // The world the environment names, else the default one. A file that
  // cannot be read or is not valid is logged and leaves a powered controller
  // without devices, so that a broken setup never passes for a working one.
  static void loadFromEnvironment();
};

}  // namespace platform::sim
