#pragma once

#include <optional>

#include "plugin/host_bridge/PasteTargetSnapshot.h"

namespace earlink {

// Receives the focus snapshot taken before a paste's Command-V. Main queue
// only. Times are seconds of uptime, so a wall-clock step cannot reorder the
// arrival and the Command-V.
class PendingBeforeSnapshot {
 public:
  std::optional<PasteTargetSnapshot> snapshot;
  std::optional<double> completedAt;
};

}  // namespace earlink
