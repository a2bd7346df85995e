#pragma once

namespace earlink {

// Capture mode ends when uptime minus renewedAt reaches this many seconds.
inline constexpr double kGlobalHotkeyCaptureTimeout = 15.0;

// Held by the service while capture mode is on; never written to JSON.
struct GlobalHotkeyCaptureDeadline {
  double renewedAt = 0;
  bool operator==(const GlobalHotkeyCaptureDeadline&) const = default;
};

}  // namespace earlink
