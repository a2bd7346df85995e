#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/Dispatch.h"
#include "plugin/host_bridge/AccessibilitySupport.h"
#include "plugin/host_bridge/PasteTargetSnapshot.h"
#include "plugin/host_bridge/PasteVerificationDiagnostic.h"
#include "plugin/host_bridge/PendingBeforeSnapshot.h"

// Whether a paste whose data was requested really reached a text target:
// focus snapshots before Command-V and after the data request, and the rules
// that judge the pair.
namespace earlink {

inline constexpr const char* kPasteTargetSnapshotQueueLabel = "com.tarnwell.mac-bridge.paste-target-snapshot";
// Every Accessibility call of a capture is bounded by this.
inline constexpr float kSnapshotMessagingTimeout = 0.05f;
// After the first data request, before the after-paste snapshot.
inline constexpr double kAfterPasteSnapshotDelay = 0.08;

// "AXTextField", "AXTextArea", "AXComboBox", "AXSearchField".
bool isTextRole(const std::string& role);
// No error, a role, not a secure field, and neither settable nor a selection.
bool isStableNonTextFocus(const PasteTargetSnapshot& snapshot);

// The serial queue captures run on, made on first use.
const std::shared_ptr<platform::Queue>& pasteTargetSnapshotQueue();

// Blocking; runs on the snapshot queue.
PasteTargetSnapshot capturePasteTargetSnapshot(const platform::RunningApplication& application,
                                               AccessibilitySupport& accessibility);
// Captures on the snapshot queue and hands the snapshot to the main queue.
void captureThenDeliver(std::shared_ptr<platform::RunningApplication> application,
                        std::shared_ptr<AccessibilitySupport> accessibility,
                        std::function<void(PasteTargetSnapshot)> completion);

// The before snapshot counts only when it arrived no later than Command-V.
std::optional<PasteTargetSnapshot> usableBeforeSnapshot(const PendingBeforeSnapshot& pending,
                                                        std::optional<double> commandVPostedAt);

struct PasteVerdict {
  std::string reason;
  bool delivered = false;
  std::shared_ptr<PasteVerificationDiagnostic> diagnostic;
};
// Pure: the first rule that applies decides.
PasteVerdict pasteVerdict(const std::optional<PasteTargetSnapshot>& before, const PasteTargetSnapshot& after,
                          std::optional<std::int32_t> startProcessID);

// The diagnostic of the two timeouts ("pasteboard_data_not_requested",
// "verification_deadline"): described by the usable before snapshot.
std::shared_ptr<PasteVerificationDiagnostic> timeoutDiagnostic(const std::string& reason,
                                                               const std::optional<PasteTargetSnapshot>& usableBefore);

// What the after-paste stage needs from its paste.
struct AfterPasteStage {
  // False once the bridge is gone or the operation has finished.
  std::function<bool()> isStillWanted;
  std::shared_ptr<PendingBeforeSnapshot> pendingBefore;
  std::function<std::optional<double>()> commandVPostedAt;
  std::shared_ptr<platform::RunningApplication> frontmostAtStart;
  std::shared_ptr<AccessibilitySupport> accessibility;
  // Receives the usable before snapshot and the after snapshot.
  std::function<void(std::optional<PasteTargetSnapshot>, PasteTargetSnapshot)> applyVerdict;
};
// Main queue, kAfterPasteSnapshotDelay after the first data request: captures
// the frontmost application, waits out one Accessibility warm-up when both
// sides were unreadable in an application that needed enabling, then calls
// applyVerdict (or ends silently once the paste no longer wants it).
void runAfterPasteStage(std::shared_ptr<const AfterPasteStage> stage);

}  // namespace earlink
