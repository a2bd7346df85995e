#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/accessibility/UIElement.h"

namespace earlink {

// The keyboard focus of one application at one moment, as Accessibility
// showed it.
struct PasteTargetSnapshot {
  std::int32_t processID = 0;
  std::string bundleID;
  std::string role;
  std::string subrole;
  bool isValueSettable = false;
  bool hasSelectedTextRange = false;
  // Kept for identity comparison; keeps the reference alive with the snapshot.
  std::shared_ptr<platform::ax::UIElement> focusedElement;
  // "No focused element." or "No frontmost application."; none when read.
  std::optional<std::string> error;

  // What stands in for a capture when no application is frontmost.
  static PasteTargetSnapshot noFrontmostApplication();

  bool operator==(const PasteTargetSnapshot& other) const {
    return processID == other.processID && bundleID == other.bundleID && role == other.role &&
           subrole == other.subrole && isValueSettable == other.isValueSettable &&
           hasSelectedTextRange == other.hasSelectedTextRange &&
           platform::ax::UIElement::isEqual(focusedElement, other.focusedElement) && error == other.error;
  }
};

}  // namespace earlink
