#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace earlink {

// Raw values 1 to 17: the case's position plus one.
enum class GlobalHotkeyHealthReason : int {
  permissionRequired = 1,
  tapCreated,
  disabledByTimeout,
  disabledByUserInput,
  recreated,
  retriesParked,
  secureInputOn,
  secureInputOff,
  willSleep,
  didWake,
  sessionLocked,
  sessionUnlocked,
  stopped,
  configurationRejected,
  eventDecodeFailed,  // declared for the host; never sent
  captureTimedOut,
  captureUnavailable,
};

// The document handed to the host's health callback.
struct GlobalHotkeyHealthUpdate {
  GlobalHotkeyHealthReason reason = GlobalHotkeyHealthReason::permissionRequired;
  std::uint64_t tapGeneration = 0;
  double timestamp = 0;
  std::string detail;

  // Compact JSON text; nullopt when the timestamp is not a finite number.
  std::optional<std::string> encode() const;
  static std::optional<GlobalHotkeyHealthUpdate> decode(std::string_view text, std::string* error = nullptr);
  static std::optional<GlobalHotkeyHealthUpdate> fromJson(const platform::json::Value& value,
                                                          std::string* error = nullptr);

  bool operator==(const GlobalHotkeyHealthUpdate&) const = default;
};

}  // namespace earlink
