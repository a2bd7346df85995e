#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/GlobalHotkeyClassifiedEvent.h"

namespace earlink {

// The document handed to the host's event callback.
struct GlobalHotkeyEventEnvelope {
  GlobalHotkeyClassifiedEvent event;
  std::uint64_t tapGeneration = 0;

  // Compact JSON text; nullopt when the event cannot be encoded.
  std::optional<std::string> encode() const;
  // The same text written over `out`, reusing its storage; false (and `out`
  // empty) when the event cannot be encoded.
  bool encodeInto(std::string& out) const;
  // The document as a JSON value; nullopt when the event cannot be encoded.
  std::optional<platform::json::Value> toJson() const;
  static std::optional<GlobalHotkeyEventEnvelope> decode(std::string_view text, std::string* error = nullptr);
  static std::optional<GlobalHotkeyEventEnvelope> fromJson(const platform::json::Value& value,
                                                           std::string* error = nullptr);

  bool operator==(const GlobalHotkeyEventEnvelope&) const = default;
};

}  // namespace earlink
