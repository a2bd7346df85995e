#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::bluetooth {

// A 128-bit service UUID, bytes in their textual order.
struct ServiceUUID {
  std::array<std::uint8_t, 16> bytes{};

  // "50B71E88-7AA1-43E2-BC5A-1689F436B93C" (either case); nullopt otherwise.
  static std::optional<ServiceUUID> fromString(std::string_view text);
  // nullopt unless exactly 16 bytes are given.
  static std::optional<ServiceUUID> withBytes(std::span<const std::uint8_t> bytes);
  // Upper-case 36-character text.
  std::string toString() const;

  bool operator==(const ServiceUUID&) const = default;
};

}  // namespace platform::bluetooth
