#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"

// The audio device list stand-in: audio objects with properties addressed by
// four-character selectors, each read able to fail, and listener blocks
// called on a queue. Safe from any thread.
namespace platform::audio {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCharCode("dev#");
inline constexpr std::uint32_t kAudioDevicePropertyTransportType = fourCharCode("tran");
inline constexpr std::uint32_t kAudioDevicePropertyStreams = fourCharCode("stm#");
inline constexpr std::uint32_t kAudioObjectPropertyName = fourCharCode("lnam");

inline constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

inline constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t kAudioDeviceTransportTypeUSB = fourCharCode("usb ");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t kAudioDeviceTransportTypeBluetoothLE = fourCharCode("blea");

struct PropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = kAudioObjectPropertyScopeGlobal;
  std::uint32_t element = kAudioObjectPropertyElementMain;
  bool operator==(const PropertyAddress&) const = default;
};

// Byte size of a property's data (device list: 4 bytes per device; streams:
// 4 bytes per stream).
OSStatus getPropertyDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size);
// The system object's device list.
OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::vector<AudioObjectID>& ids);
// A 32-bit property such as the transport type.
OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t& value);
// A string property such as the name; success may still give no string.
OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::optional<std::string>& text);

// Called on the queue given at registration with the changed addresses.
using PropertyListenerBlock = std::function<void(const std::vector<PropertyAddress>& addresses)>;

// The listener is known by its block object: removal passes the very block
// that was added.
OSStatus addPropertyListenerBlock(AudioObjectID object, const PropertyAddress& address,
                                  std::shared_ptr<Queue> queue, std::shared_ptr<PropertyListenerBlock> listener);
OSStatus removePropertyListenerBlock(AudioObjectID object, const PropertyAddress& address,
                                     const std::shared_ptr<Queue>& queue,
                                     const std::shared_ptr<PropertyListenerBlock>& listener);

}  // namespace platform::audio
