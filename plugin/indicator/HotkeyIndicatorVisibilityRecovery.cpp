/*
 * Enforces the re-show rate limit as a sliding one-second window over uptime stamps: old stamps
 * are dropped, and with three still recent the attempt is refused and the recovery parks.
 */
#include "plugin/indicator/HotkeyIndicatorVisibilityRecovery.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace earlink {

bool HotkeyIndicatorVisibilityRecovery::recordAttempt() {
  const double now = platform::uptime();
  attempts.erase(std::remove_if(attempts.begin(), attempts.end(), [now](double t) { return now - t >= 1.0; }),
                 attempts.end());
  if (attempts.size() >= 3) {
    isParked = true;
    return false;
  }
  attempts.push_back(now);
  return true;
}

}  // namespace earlink
