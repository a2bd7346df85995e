#pragma once

#include <cstdint>

namespace platform::bluetooth {

// Status of a Bluetooth call; 0 is success.
using IOReturn = std::int32_t;
using RFCOMMChannelID = std::uint8_t;

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD);
inline constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0);

// Host controller power states.
inline constexpr int kPowerStateOff = 0;
inline constexpr int kPowerStateOn = 1;

}  // namespace platform::bluetooth
