#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace earlink {

// The display label of an ordinary key, or "?" for a code without one.
std::string_view keyLabel(std::int64_t keyCode);

struct HotkeyKey {
  std::int64_t keyCode = 0;
  std::string label;

  platform::json::Value toJson() const;
  // "keyCode" must be an integer; the label is never taken from the document
  // but always from the label table.
  static std::optional<HotkeyKey> fromJson(const platform::json::Value& value);

  bool operator==(const HotkeyKey&) const = default;
};

}  // namespace earlink
