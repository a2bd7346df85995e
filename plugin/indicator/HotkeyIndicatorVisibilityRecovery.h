#pragma once

#include <cstdint>
#include <vector>

namespace earlink {

// The panel's bookkeeping for bringing its window back after the system hid
// it: scheduled checks are stamped with `generation`, their flags merge while
// pending, and re-shows are limited to three within one second of uptime,
// after which the indicator stays parked until the panel lifts it. The panel
// reads and writes the fields directly. Main thread only.
class HotkeyIndicatorVisibilityRecovery {
 public:
  std::int64_t generation = 0;
  bool pendingCanResumeRecovery = false;
  bool pendingNeedsZOrder = false;
  bool reconciliationNeededAfterHandoff = false;
  // Uptime seconds of recent re-show attempts.
  std::vector<double> attempts;
  bool isParked = false;

  // Whether the panel may re-show now. Attempts a second or more old are
  // forgotten; with three left this one is refused and the recovery parks.
  bool recordAttempt();
};

}  // namespace earlink
