#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"

namespace earlink::bridge {

// One paired device offering the earbuds' serial port service. Property-list
// values only, so it crosses XPC and the host boundary as it is. Keys in this
// order: "name" (string), "address" (string), "isConnected" (boolean).
using SPPBridgeDeviceInfo = platform::plist::Value;
// In the order the bridge produced.
using SPPBridgeDeviceList = std::vector<SPPBridgeDeviceInfo>;

namespace SPPBridgeDeviceInfoKey {
inline constexpr std::string_view name = "name";
inline constexpr std::string_view address = "address";
inline constexpr std::string_view isConnected = "isConnected";
}  // namespace SPPBridgeDeviceInfoKey

// "name" is the device's name, else its address, else "Unknown"; "address"
// is its address or "". An empty text counts as missing.
SPPBridgeDeviceInfo makeSPPBridgeDeviceInfo(const std::optional<std::string>& name,
                                            const std::optional<std::string>& address, bool isConnected);

// Readers that tolerate dictionaries from elsewhere: nullopt when the key is
// missing or holds another type.
std::optional<std::string> deviceInfoName(const SPPBridgeDeviceInfo& info);
std::optional<std::string> deviceInfoAddress(const SPPBridgeDeviceInfo& info);
std::optional<bool> deviceInfoIsConnected(const SPPBridgeDeviceInfo& info);

// A copy with "isConnected" set; other keys and their order are kept.
SPPBridgeDeviceInfo deviceInfoWithConnected(const SPPBridgeDeviceInfo& info, bool isConnected);

}  // namespace earlink::bridge
