/*
 * Edits one simulated element's attributes, errors, settable names and parameterised handlers,
 * each under the shared world's lock so edits never interleave with a call the world is answering.
 */
#include "platform/accessibility/sim/AXNode.h"

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/foundation/Clock.h"

namespace platform::sim {

void AXNode::setAttribute(const std::string& name, ax::Value value) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  // Reads check errors before values, so the error must go for the new value to be seen;
  // setAttributeError leaves the value stored.
  errors_.erase(name);
  attributes_[name] = std::move(value);
}

void AXNode::removeAttribute(const std::string& name) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  // An error or settable flag set for the name stays.
  attributes_.erase(name);
}

void AXNode::setAttributeError(const std::string& name, ax::Error error) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  errors_[name] = error;
}

void AXNode::setSettable(const std::string& name, bool settable) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  if (settable) {
    settable_.insert(name);
  } else {
    settable_.erase(name);
  }
}

std::optional<ax::Value> AXNode::attribute(const std::string& name) const {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  // The stored value as is: errors set for the name are not applied here.
  auto it = attributes_.find(name);
  if (it == attributes_.end()) return std::nullopt;
  return it->second;
}

void AXNode::setParameterizedAttribute(const std::string& name, ParameterizedHandler handler) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  // An empty handler removes the entry, so reads then answer "parameterized attribute
  // unsupported".
  if (handler) {
    parameterized_[name] = std::move(handler);
  } else {
    parameterized_.erase(name);
  }
}

void AXNode::addChild(const std::shared_ptr<AXNode>& child) {
  auto& world = AccessibilityWorld::shared();
  std::lock_guard lock(world.mutex_);
  ax::Value::Array children;
  // A missing or non-array "AXChildren" starts an empty list; the same child added twice is listed
  // twice.
  if (auto it = attributes_.find("AXChildren"); it != attributes_.end() && it->second.array()) {
    children = *it->second.array();
  }
  children.emplace_back(child->element());
  attributes_["AXChildren"] = ax::Value(std::move(children));
  child->attributes_["AXParent"] = ax::Value(element());
}

}  // namespace platform::sim
