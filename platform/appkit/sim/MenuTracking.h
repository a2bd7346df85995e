#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Menu;
class MenuItem;
class StatusItem;
}  // namespace platform

// What the user does with menus: open one (its delegate is asked to update
// it first), read its items as they show, and choose one. Main thread only.
namespace platform::sim {

class MenuTracking {
 public:
  // Opens the menu: sends "menuNeedsUpdate:" to its delegate, then answers
  // its items as the user sees them, one line each (see describe).
  static std::vector<std::string> open(const std::shared_ptr<Menu>& menu);
  // The user clicks a status item: its menu opens (none without a menu).
  static std::vector<std::string> clickStatusItem(const StatusItem& item);
  // One item as shown: "-----" for a separator; otherwise two spaces per
  // indentation level, "✓ " when on or "- " when mixed, the (attributed)
  // title, or for an item with a view the texts of its labels joined by
  // " | " in brackets; then " >" with a submenu and " (disabled)" when
  // disabled.
  static std::string describe(const MenuItem& item);
  // The user chooses the item: an enabled item with an action sends it to
  // its target with the item as the sender (without a target, along the
  // application's responder chain). Whether someone took the action.
  static bool choose(const std::shared_ptr<MenuItem>& item);
};

}  // namespace platform::sim
