#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/StatusItem.h"
#include "platform/quartz/Geometry.h"

namespace platform {

// The system's menu bar of status items. Items are laid out from the right
// edge of the first screen, the newest leftmost. It keeps its items until
// they are removed. Main thread only.
class StatusBar {
 public:
  static StatusBar& system();

  // The height of the menu bar.
  CGFloat thickness() const;
  std::shared_ptr<StatusItem> statusItemWithLength(CGFloat length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);

  // Simulation.
  std::vector<std::shared_ptr<StatusItem>> items() const { return items_; }
  // Whether new items get a button (they do unless told otherwise).
  void setGivesButtons(bool gives) { givesButtons_ = gives; }
  // Removes every item; new items get buttons again.
  void reset();
  // Places every item again (after a button's size changed).
  void layout();

 private:
  StatusBar() = default;

  std::vector<std::shared_ptr<StatusItem>> items_;
  bool givesButtons_ = true;
};

}  // namespace platform
