#pragma once

#include <cstdint>
#include <optional>

namespace earlink {

// What the floating indicator shows; the host passes the raw value.
enum class GlobalRecordingIndicatorState : std::int64_t {
  resting = 0,
  recording = 1,
  processing = 2,
  failed = 3,
  notice = 4,
  starting = 5,
};

// Nothing for a raw value outside 0...5.
inline std::optional<GlobalRecordingIndicatorState> globalRecordingIndicatorStateFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<GlobalRecordingIndicatorState>(raw);
}

}  // namespace earlink
