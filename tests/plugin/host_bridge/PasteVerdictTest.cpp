/*
 * Tests the verdict rules that decide, from the focus snapshots taken before and after a paste,
 * whether the paste counts as delivered. It also tests the helpers for stable non-text focus,
 * timeout diagnostics and whether a before snapshot is usable. snap builds a readable snapshot
 * with a focused element, and unreadable builds one that carries only an error. Each verdict case
 * gives its expected reason and delivery flag. Its diagnostic is checked against the after
 * snapshot's role, subrole and error, whether the process matched, and whether a before snapshot
 * was given.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/UIElement.h"
#include "plugin/host_bridge/DeliveryVerification.h"

namespace earlink {
namespace {

constexpr std::int32_t kPid = 900;

// By default the focus is readable, has no settable value and no selected range, and sits in the
// default process. node tells apart elements of the same process.
PasteTargetSnapshot snap(std::string role, std::string subrole = "", bool settable = false, bool range = false,
                         std::int32_t pid = kPid, std::uint64_t node = 7) {
  PasteTargetSnapshot s;
  s.processID = pid;
  s.bundleID = "com.example.app";
  s.role = std::move(role);
  s.subrole = std::move(subrole);
  s.isValueSettable = settable;
  s.hasSelectedTextRange = range;
  s.focusedElement = platform::ax::UIElement::make(pid, node);
  return s;
}

// Has no role, subrole or focused element, only an error.
PasteTargetSnapshot unreadable(std::int32_t pid = kPid) {
  PasteTargetSnapshot s;
  s.processID = pid;
  s.error = "No focused element.";
  return s;
}

// processIDMatched is what the diagnostic should report, independent of delivered; "no start app"
// expects it true while not delivered.
struct VerdictCase {
  const char* name;
  std::optional<PasteTargetSnapshot> before;
  PasteTargetSnapshot after;
  std::optional<std::int32_t> startPid;
  const char* reason;
  bool delivered;
  bool processIDMatched;
};

// The cases follow the rules' order, so an earlier rule wins where several could apply. For
// example, "secure before" is delivered although its after snapshot is unreadable.
TEST(PasteVerdictTest, RulesInOrder) {
  const VerdictCase cases[] = {
      // 1: focus moved to another application, or nothing was frontmost at the start.
      {"other app", snap("AXTextField", "", true), snap("AXTextField", "", true, true, 901), kPid,
       "focus_changed_apps", false, false},
      {"no start app", std::nullopt, PasteTargetSnapshot::noFrontmostApplication(), std::nullopt,
       "focus_changed_apps", false, true},
      // 2: a secure field before, whatever else is unreadable.
      {"secure before", snap("", "AXSecureTextField"), unreadable(), kPid, "requested_by_text_target", true, true},
      // 3: a text role before with a way to take text.
      {"text before settable", snap("AXTextArea", "", true), snap("AXList"), kPid, "requested_by_text_target", true,
       true},
      {"text before range only", snap("AXComboBox", "", false, true), unreadable(), kPid, "requested_by_text_target",
       true, true},
      // 4 and 5: the same evidence after the paste.
      {"secure after", std::nullopt, snap("AXTextField", "AXSecureTextField"), kPid, "requested_by_text_target", true,
       true},
      {"search field after", unreadable(), snap("AXSearchField", "", false, true), kPid, "requested_by_text_target",
       true, true},
      // A text role that can take nothing is no evidence.
      {"read-only text role", std::nullopt, snap("AXTextField"), kPid, "requested_without_text_target_evidence", false,
       true},
      // 6: the same non-text element kept the focus.
      {"stable list", snap("AXList"), snap("AXList"), kPid, "requested_with_stable_non_text_focus", false, true},
      {"different list rows", snap("AXList", "", false, false, kPid, 7), snap("AXList", "", false, false, kPid, 8),
       kPid, "requested_without_text_target_evidence", false, true},
      {"settable web area is not text", snap("AXWebArea", "", true), snap("AXWebArea", "", true), kPid,
       "requested_without_text_target_evidence", false, true},
      // 7: Accessibility told nothing on either side.
      {"ax unavailable", std::nullopt, unreadable(), kPid, "requested_with_ax_unavailable", true, true},
      {"ax unavailable both", unreadable(), unreadable(), kPid, "requested_with_ax_unavailable", true, true},
      // 8: a readable focus that is not a text target.
      {"readable before only", snap("AXButton"), unreadable(), kPid, "requested_without_text_target_evidence", false,
       true},
      {"button after", std::nullopt, snap("AXButton"), kPid, "requested_without_text_target_evidence", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PasteVerdict verdict = pasteVerdict(c.before, c.after, c.startPid);
    EXPECT_EQ(verdict.reason, c.reason);
    EXPECT_EQ(verdict.delivered, c.delivered);
    ASSERT_TRUE(verdict.diagnostic);
    // The last field records whether a before snapshot was given, so the same after snapshot
    // yields different diagnostics with and without one.
    EXPECT_EQ(verdict.diagnostic->fields(), (PasteVerificationDiagnostic::Fields{
                                                c.reason, c.after.role, c.after.subrole, c.after.error.has_value(),
                                                c.processIDMatched, c.before.has_value()}));
  }
}

// Any sign of text entry rules a focus out: an empty role, a secure subrole, a settable value, a
// selected range or an unreadable snapshot.
TEST(PasteVerdictTest, StableNonTextFocusPredicate) {
  EXPECT_TRUE(isStableNonTextFocus(snap("AXTextField")));  // membership in the text roles does not matter
  EXPECT_FALSE(isStableNonTextFocus(snap("")));
  EXPECT_FALSE(isStableNonTextFocus(snap("AXGroup", "AXSecureTextField")));
  EXPECT_FALSE(isStableNonTextFocus(snap("AXGroup", "", true)));
  EXPECT_FALSE(isStableNonTextFocus(snap("AXGroup", "", false, true)));
  EXPECT_FALSE(isStableNonTextFocus(unreadable()));
}

// Without a before snapshot, the diagnostic has empty role and subrole, the error flag set and the
// before flag clear. The process flag is true in both cases.
TEST(PasteVerdictTest, TimeoutDiagnosticsDescribeTheUsableBeforeSnapshot) {
  EXPECT_EQ(timeoutDiagnostic("verification_deadline", snap("AXTextField", "AXSearchField"))->fields(),
            (PasteVerificationDiagnostic::Fields{"verification_deadline", "AXTextField", "AXSearchField", false, true,
                                                 true}));
  EXPECT_EQ(timeoutDiagnostic("pasteboard_data_not_requested", std::nullopt)->fields(),
            (PasteVerificationDiagnostic::Fields{"pasteboard_data_not_requested", "", "", true, true, false}));
  EXPECT_EQ(timeoutDiagnostic("pasteboard_data_not_requested", unreadable())->fields().snapshotHadError, true);
}

// A snapshot counts only when it exists and completed no later than the Command-V time. One
// completed at 1000.05 counts for a Command-V at 1000.05 but not for one at 1000.04, and a missing
// Command-V time or a cleared completion time rules it out.
TEST(PasteVerdictTest, BeforeSnapshotCountsOnlyWhenItArrivedByCommandV) {
  PendingBeforeSnapshot pending;
  // An empty pending state is never usable.
  EXPECT_FALSE(usableBeforeSnapshot(pending, 1000.05));
  pending.snapshot = snap("AXTextField");
  pending.completedAt = 1000.05;
  EXPECT_TRUE(usableBeforeSnapshot(pending, 1000.05));
  EXPECT_FALSE(usableBeforeSnapshot(pending, 1000.04));
  EXPECT_FALSE(usableBeforeSnapshot(pending, std::nullopt));
  pending.completedAt.reset();
  EXPECT_FALSE(usableBeforeSnapshot(pending, 1000.05));
}

}  // namespace
}  // namespace earlink
