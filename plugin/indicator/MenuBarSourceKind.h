#pragma once

#include <cstdint>
#include <optional>

namespace earlink {

// The kind of the active microphone, chosen by the host.
enum class MenuBarSourceKind : std::int64_t {
  earbuds = 0,
  deviceMicrophone = 1,
};

// Nothing for a raw value outside 0...1.
inline std::optional<MenuBarSourceKind> menuBarSourceKindFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 1) return std::nullopt;
  return static_cast<MenuBarSourceKind>(raw);
}

}  // namespace earlink
