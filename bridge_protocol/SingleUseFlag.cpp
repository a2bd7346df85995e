/*
 * Tests and sets the flag in one step under the mutex, so exactly one caller ever sees true.
 */
#include "bridge_protocol/SingleUseFlag.h"

namespace earlink::bridge {

bool SingleUseFlag::claim() {
  std::lock_guard guard(lock_);
  const bool wasClaimed = claimed_;
  claimed_ = true;
  return !wasClaimed;
}

}  // namespace earlink::bridge
