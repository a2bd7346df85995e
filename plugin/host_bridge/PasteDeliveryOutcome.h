#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace earlink {

// What a text insertion answers the host, passed as the bare integer.
enum class PasteDeliveryOutcome : std::int64_t {
  delivered = 0,
  notRequested = 1,
  unverified = 2,
  blocked = 3,
  busy = 4,
};

// No case for anything outside 0 to 4.
std::optional<PasteDeliveryOutcome> pasteDeliveryOutcomeFromRaw(std::int64_t raw);
constexpr std::int64_t rawValue(PasteDeliveryOutcome outcome) { return static_cast<std::int64_t>(outcome); }
std::string_view label(PasteDeliveryOutcome outcome);

}  // namespace earlink
