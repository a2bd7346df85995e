/*
 * Keeps one simulated application's root element, its node table and its hung, call-cost and
 * tree-off settings. Each of these changes under the shared world's lock, which the world's call
 * path also takes. Elements are registered here by node identifier, and the focused element lives
 * as an attribute on the root, found again through that table.
 */
#include "platform/accessibility/sim/AXApplication.h"

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/foundation/Clock.h"

namespace platform::sim {

AXApplication::AXApplication(Key, AccessibilityWorld& world, int pid)
    : world_(world), pid_(pid), root_(std::make_shared<AXNode>(AXNode::Key(), pid, ax::UIElement::kApplicationNode)) {
  // The root answers "AXRole" and accepts both tree-enabling attributes, which setAttribute needs
  // before it can start the warm-up.
  root_->attributes_["AXRole"] = ax::Value(u"AXApplication");
  root_->settable_.insert(kEnhancedUserInterface);
  root_->settable_.insert(kManualAccessibility);
  nodes_[root_->id_] = root_;
}

std::shared_ptr<AXNode> AXApplication::makeElement(const std::u16string& role) {
  std::lock_guard lock(world_.mutex_);
  auto node = std::make_shared<AXNode>(AXNode::Key(), pid_, world_.nextNodeId());
  node->attributes_["AXRole"] = ax::Value(role);
  nodes_[node->id_] = node;
  return node;
}

void AXApplication::setFocusedElement(const std::shared_ptr<AXNode>& element) {
  std::lock_guard lock(world_.mutex_);
  if (element) {
    root_->attributes_["AXFocusedUIElement"] = ax::Value(element->element());
  } else {
    root_->attributes_.erase("AXFocusedUIElement");
  }
}

std::shared_ptr<AXNode> AXApplication::focusedElement() const {
  std::lock_guard lock(world_.mutex_);
  auto it = root_->attributes_.find("AXFocusedUIElement");
  if (it == root_->attributes_.end() || !it->second.element()) return nullptr;
  // Maps the stored handle back through this application's table; a node not registered here
  // yields null.
  auto node = nodes_.find(it->second.element()->nodeIdentifier());
  return node == nodes_.end() ? nullptr : node->second;
}

void AXApplication::setHung(bool hung) {
  std::lock_guard lock(world_.mutex_);
  hung_ = hung;
  // Wakes calls waiting in the world, so clearing the flag lets them start their call cost at
  // once.
  Clock::notifyAll(world_.changed_);
}

void AXApplication::setCallCost(double seconds) {
  std::lock_guard lock(world_.mutex_);
  callCost_ = seconds > 0 ? seconds : 0;
}

void AXApplication::setTreeOffUntilEnabled(double warmUp) {
  std::lock_guard lock(world_.mutex_);
  // Clearing the enable time means only a set made after this call starts the warm-up.
  treeOff_ = true;
  warmUp_ = warmUp;
  enabledAt_.reset();
}

bool AXApplication::isTreeEnabled() const {
  std::lock_guard lock(world_.mutex_);
  return !treeOff_ || (enabledAt_ && uptime() >= *enabledAt_ + warmUp_);
}

}  // namespace platform::sim
