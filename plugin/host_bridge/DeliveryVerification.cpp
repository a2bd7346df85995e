/*
 * Judges whether a simulated paste reached a text target by comparing Accessibility snapshots of
 * the focused element taken before and after Command-V was posted. Snapshots are captured on a
 * serial user-initiated queue and handed back on the main queue. runAfterPasteStage() takes the
 * after snapshot and uses the before one only if it finished by the time Command-V went out. When
 * neither could be read from an application that needs its tree switched on, it waits out the rest
 * of the warm-up and looks once more. pasteVerdict() then picks a reason and a delivered flag from
 * an ordered series of checks, with a diagnostic built from the after snapshot.
 */
#include "plugin/host_bridge/DeliveryVerification.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/Workspace.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace ax = platform::ax;

namespace {

constexpr std::string_view kSecureTextField = "AXSecureTextField";
// Added to the rest of a warm-up before the one extra look, and the least wait.
constexpr double kWarmUpMargin = 0.1;
constexpr double kMinimumWarmUpWait = 0.25;

// A missing or non-string entry reads as "".
std::string stringEntry(const ax::Value::Array& list, std::size_t index) {
  if (index >= list.size() || !list[index].string()) return "";
  return UnicodeText::toUTF8(*list[index].string());
}

bool showsTextTarget(const PasteTargetSnapshot& snapshot) {
  // A text role alone is not enough; the element must also offer a settable value or a selection
  // range.
  return isTextRole(snapshot.role) && (snapshot.isValueSettable || snapshot.hasSelectedTextRange);
}

// The frontmost application's snapshot, or the stand-in when there is none
// (then at once, on the calling queue).
void captureFrontmost(const std::shared_ptr<AccessibilitySupport>& accessibility,
                      std::function<void(PasteTargetSnapshot)> completion) {
  auto frontmost = platform::Workspace::shared().frontmostApplication();
  if (!frontmost) {
    completion(PasteTargetSnapshot::noFrontmostApplication());
    return;
  }
  captureThenDeliver(std::move(frontmost), accessibility, std::move(completion));
}

}  // namespace

PasteTargetSnapshot PasteTargetSnapshot::noFrontmostApplication() {
  PasteTargetSnapshot snapshot;
  snapshot.error = "No frontmost application.";
  return snapshot;
}

bool isTextRole(const std::string& role) {
  constexpr std::array<std::string_view, 4> kTextRoles = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
  return std::find(kTextRoles.begin(), kTextRoles.end(), role) != kTextRoles.end();
}

bool isStableNonTextFocus(const PasteTargetSnapshot& snapshot) {
  // The element is readable, has a role, is not a secure field, and offers neither a settable
  // value nor a selection range.
  return !snapshot.error && !snapshot.role.empty() && snapshot.subrole != kSecureTextField &&
         !snapshot.isValueSettable && !snapshot.hasSelectedTextRange;
}

const std::shared_ptr<platform::Queue>& pasteTargetSnapshotQueue() {
  static const std::shared_ptr<platform::Queue> queue =
      platform::Queue::makeSerial(kPasteTargetSnapshotQueueLabel, platform::QualityOfService::UserInitiated);
  return queue;
}

PasteTargetSnapshot capturePasteTargetSnapshot(const platform::RunningApplication& application,
                                               AccessibilitySupport& accessibility) {
  PasteTargetSnapshot snapshot;
  snapshot.processID = application.processIdentifier();
  snapshot.bundleID = application.bundleIdentifier().value_or("");
  auto applicationElement = ax::UIElement::createApplication(snapshot.processID);
  // Bounds each blocking call on a slow or hung application.
  applicationElement->setMessagingTimeout(kSnapshotMessagingTimeout);

  ax::Value focused;
  std::shared_ptr<ax::UIElement> element;
  if (applicationElement->copyAttributeValue("AXFocusedUIElement", focused) == ax::Error::Success) {
    element = focused.element();
  }
  if (!element) {
    // With no focused element, an application that needs enabling has its tree switched on so that
    // a later snapshot can see it. This snapshot still carries the error.
    if (accessibility.needsAccessibilityEnabling(application)) {
      accessibility.enableAccessibility(snapshot.processID, *applicationElement);
    }
    snapshot.error = "No focused element.";
    return snapshot;
  }

  element->setMessagingTimeout(kSnapshotMessagingTimeout);
  ax::Value values;
  // Fetched in one call. Indexes 0, 1 and 2 below follow the order of these names.
  element->copyMultipleAttributeValues({"AXRole", "AXSubrole", "AXSelectedTextRange"}, ax::CopyMultipleOptions::None,
                                       values);
  const ax::Value::Array empty;
  const ax::Value::Array& list = values.array() ? *values.array() : empty;
  // A list shorter than three, or a non-range entry, reads as no selection range.
  snapshot.hasSelectedTextRange = list.size() >= 3 && list[2].range().has_value();
  bool settable = false;
  // A failed settable query counts as not settable.
  snapshot.isValueSettable = element->isAttributeSettable("AXValue", settable) == ax::Error::Success && settable;
  snapshot.role = stringEntry(list, 0);
  snapshot.subrole = stringEntry(list, 1);
  snapshot.focusedElement = std::move(element);
  return snapshot;
}

void captureThenDeliver(std::shared_ptr<platform::RunningApplication> application,
                        std::shared_ptr<AccessibilitySupport> accessibility,
                        std::function<void(PasteTargetSnapshot)> completion) {
  pasteTargetSnapshotQueue()->async([application = std::move(application), accessibility = std::move(accessibility),
                                     completion = std::move(completion)]() mutable {
    PasteTargetSnapshot snapshot = capturePasteTargetSnapshot(*application, *accessibility);
    // The completion runs on the main queue, whichever queue the capture ran on.
    platform::Queue::main()->async([completion = std::move(completion), snapshot = std::move(snapshot)]() mutable {
      completion(std::move(snapshot));
    });
  });
}

std::optional<PasteTargetSnapshot> usableBeforeSnapshot(const PendingBeforeSnapshot& pending,
                                                        std::optional<double> commandVPostedAt) {
  if (!pending.snapshot || !pending.completedAt || !commandVPostedAt) return std::nullopt;
  // Equal times still count as before. A snapshot completed after Command-V was posted is not used
  // as before evidence.
  if (*pending.completedAt > *commandVPostedAt) return std::nullopt;
  return pending.snapshot;
}

PasteVerdict pasteVerdict(const std::optional<PasteTargetSnapshot>& before, const PasteTargetSnapshot& after,
                          std::optional<std::int32_t> startProcessID) {
  auto decide = [&]() -> std::pair<const char*, bool> {
    // A change of application is decided first, ahead of any text evidence.
    if (!startProcessID || after.processID != *startProcessID) return {"focus_changed_apps", false};
    // A secure subrole counts as text evidence on its own, without a text role.
    if (before && before->subrole == kSecureTextField) return {"requested_by_text_target", true};
    if (before && showsTextTarget(*before)) return {"requested_by_text_target", true};
    if (after.subrole == kSecureTextField) return {"requested_by_text_target", true};
    if (showsTextTarget(after)) return {"requested_by_text_target", true};
    // Stable non-text focus requires both snapshots to be readable, to come from the start
    // process, and to hold the same element.
    if (before && isStableNonTextFocus(*before) && isStableNonTextFocus(after) &&
        before->processID == *startProcessID && before->focusedElement && after.focusedElement &&
        ax::UIElement::isEqual(before->focusedElement, after.focusedElement)) {
      return {"requested_with_stable_non_text_focus", false};
    }
    // No readable before snapshot and a failed after snapshot is counted as delivered.
    if ((!before || before->error) && after.error) return {"requested_with_ax_unavailable", true};
    return {"requested_without_text_target_evidence", false};
  };
  auto [reason, delivered] = decide();
  PasteVerdict verdict;
  verdict.reason = reason;
  verdict.delivered = delivered;
  verdict.diagnostic = PasteVerificationDiagnostic::make({
      .reason = reason,
      .role = after.role,
      .subrole = after.subrole,
      .snapshotHadError = after.error.has_value(),
      .processIDMatched = !startProcessID || after.processID == *startProcessID,
      .hadBeforeEvidence = before.has_value(),
  });
  return verdict;
}

std::shared_ptr<PasteVerificationDiagnostic> timeoutDiagnostic(const std::string& reason,
                                                               const std::optional<PasteTargetSnapshot>& usableBefore) {
  // A missing before snapshot is reported as having had an error, and processIDMatched is always
  // true here.
  return PasteVerificationDiagnostic::make({
      .reason = reason,
      .role = usableBefore ? usableBefore->role : "",
      .subrole = usableBefore ? usableBefore->subrole : "",
      .snapshotHadError = !usableBefore || usableBefore->error.has_value(),
      .processIDMatched = true,
      .hadBeforeEvidence = usableBefore.has_value(),
  });
}

void runAfterPasteStage(std::shared_ptr<const AfterPasteStage> stage) {
  // isStillWanted() is checked again after every asynchronous hop, so a stage no longer wanted
  // stops at its next step.
  if (!stage->isStillWanted()) return;
  captureFrontmost(stage->accessibility, [stage](PasteTargetSnapshot after) {
    if (!stage->isStillWanted()) return;
    std::optional<PasteTargetSnapshot> before = usableBeforeSnapshot(*stage->pendingBefore, stage->commandVPostedAt());
    const bool beforeUnreadable = !before || before->error;
    if (beforeUnreadable && after.error && stage->frontmostAtStart &&
        stage->accessibility->needsAccessibilityEnabling(*stage->frontmostAtStart)) {
      const double remaining =
          stage->accessibility->accessibilityWarmUpRemaining(stage->frontmostAtStart->processIdentifier());
      // Example: 0.5 s of warm-up left waits 0.6 s; none left waits max(0.1, 0.25) = 0.25 s.
      const double delay = std::max(remaining + kWarmUpMargin, kMinimumWarmUpWait);
      platform::Queue::main()->asyncAfter(delay, [stage, before = std::move(before)] {
        if (!stage->isStillWanted()) return;
        captureFrontmost(stage->accessibility, [stage, before](PasteTargetSnapshot second) {
          if (!stage->isStillWanted()) return;
          // The second look is final. Its verdict is applied whatever it shows, with the same
          // before snapshot.
          stage->applyVerdict(before, std::move(second));
        });
      });
      return;
    }
    stage->applyVerdict(std::move(before), std::move(after));
  });
}

}  // namespace earlink
