#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit identifier in its 36-character text form (8-4-4-4-12 hexadecimal
// digits with hyphens).
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Either letter case; anything else than the 36-character form fails.
  static std::optional<Uuid> fromString(std::string_view text);
  // nullopt unless exactly 16 bytes are given.
  static std::optional<Uuid> withBytes(std::span<const std::uint8_t> bytes);
  // Upper-case hexadecimal with hyphens.
  std::string uuidString() const;

  bool operator==(const Uuid&) const = default;
};

}  // namespace platform
