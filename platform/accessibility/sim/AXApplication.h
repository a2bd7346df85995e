#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/accessibility/sim/AXNode.h"

namespace platform::sim {

// The two attributes that switch a browser's or Electron application's
// accessibility tree on; settable on every application element.
inline constexpr char kEnhancedUserInterface[] = "AXEnhancedUserInterface";
inline constexpr char kManualAccessibility[] = "AXManualAccessibility";


class AccessibilityWorld;

// The Accessibility side of one simulated application.
class AXApplication {
 public:
  int processIdentifier() const { return pid_; }
  // The application element; "AXEnhancedUserInterface" and
  // "AXManualAccessibility" are settable on it.
  std::shared_ptr<AXNode> root() const { return root_; }
  // A new element of this application with the given "AXRole".
  std::shared_ptr<AXNode> makeElement(const std::u16string& role);
  // Sets the root's "AXFocusedUIElement" (none: removes it).
  void setFocusedElement(const std::shared_ptr<AXNode>& element);
  std::shared_ptr<AXNode> focusedElement() const;

  // A hung application answers nothing: calls wait for the caller's messaging
  // timeout on the virtual clock and fail with "cannot complete".
  void setHung(bool hung);
  // Every call made against the application takes this long on the virtual
  // clock before it is answered. A call whose messaging timeout runs out
  // first fails with "cannot complete" at that timeout.
  void setCallCost(double seconds);
  // Like browsers and Electron applications: every read answers "no value"
  // until "AXEnhancedUserInterface" or "AXManualAccessibility" was set to true
  // and `warmUp` seconds have passed since.
  void setTreeOffUntilEnabled(double warmUp);
  bool isTreeEnabled() const;

  // Only the world can name the key.
  class Key {
    Key() = default;
    friend class AccessibilityWorld;
  };
  AXApplication(Key, AccessibilityWorld& world, int pid);

 private:
  friend class AccessibilityWorld;

  AccessibilityWorld& world_;
  const int pid_;
  std::shared_ptr<AXNode> root_;
  // Guarded by the world's lock.
  std::map<std::uint64_t, std::shared_ptr<AXNode>> nodes_;
  bool hung_ = false;
  double callCost_ = 0;
  bool treeOff_ = false;
  double warmUp_ = 0;
  std::optional<double> enabledAt_;
};

}  // namespace platform::sim
