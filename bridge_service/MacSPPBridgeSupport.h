/*
 * User-facing failure texts, the RFCOMM log handle and small formatting helpers shared by the
 * bridge's implementation files.
 */
#pragma once

// Helpers the bridge's implementation files share. Not part of its interface.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "platform/bluetooth/BluetoothTypes.h"
#include "platform/foundation/Log.h"

namespace earlink::bridge::bridge_internal {

inline constexpr char kNotConnectedText[] =
    "Orvane Quillpods are not connected to this Mac. Take them out of the case and connect to them from the "
    "Bluetooth menu.";
inline constexpr char kNoDevicesText[] =
    "No Orvane Quillpods found. Pair your Quillpods in the Mac's Bluetooth settings.";
inline constexpr char kBluetoothOffText[] = "Bluetooth is turned off. Please enable Bluetooth in System Settings.";
inline constexpr char kCloseTimeoutText[] = "RFCOMM previous channel close timeout";

inline const platform::OSLog& rfcommLog() {
  // Allocated once and never deleted, so the log stays usable even during static destruction.
  static const auto* const log = new platform::OSLog("co.orvane.hearable.spp-bridge", "RFCOMM");
  return *log;
}

inline std::string hex32(platform::bluetooth::IOReturn status) {
  // Cast to unsigned so the value prints as its 32-bit pattern, padded to eight digits: 0x2BC
  // becomes "0x000002BC".
  return fmt::format("0x{:08X}", static_cast<std::uint32_t>(status));
}

inline std::string staleText() { return std::string(SPPBridgeConnectFailure::staleGeneration); }

}  // namespace earlink::bridge::bridge_internal
