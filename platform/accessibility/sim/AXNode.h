#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/Value.h"

namespace platform::sim {

class AccessibilityWorld;

// One simulated element. Its state lives in the world, under the world's lock.
class AXNode {
 public:
  int processIdentifier() const { return pid_; }
  std::uint64_t identifier() const { return id_; }
  // A new reference to this element.
  std::shared_ptr<ax::UIElement> element() const { return ax::UIElement::make(pid_, id_); }

  // Setting a value clears an error set for the same attribute.
  void setAttribute(const std::string& name, ax::Value value);
  void removeAttribute(const std::string& name);
  // Reads of the attribute fail with this error (also in multiple reads and
  // settable checks).
  void setAttributeError(const std::string& name, ax::Error error);
  void setSettable(const std::string& name, bool settable);
  std::optional<ax::Value> attribute(const std::string& name) const;
  // Answers reads of a parameterised attribute. The handler runs on the
  // reader's thread without the world's lock, so it may use the world; an
  // error set for the same name wins over it.
  using ParameterizedHandler = std::function<ax::Error(const ax::Value& parameter, ax::Value& result)>;
  void setParameterizedAttribute(const std::string& name, ParameterizedHandler handler);
  // Appends to "AXChildren" and points the child's "AXParent" here.
  void addChild(const std::shared_ptr<AXNode>& child);

  // Only the owning application can name the key.
  class Key {
    Key() = default;
    friend class AXApplication;
  };
  AXNode(Key, int pid, std::uint64_t id) : pid_(pid), id_(id) {}

 private:
  friend class AccessibilityWorld;
  friend class AXApplication;

  const int pid_;
  const std::uint64_t id_;
  // Guarded by the world's lock.
  std::map<std::string, ax::Value> attributes_;
  std::map<std::string, ax::Error> errors_;
  std::set<std::string> settable_;
  std::map<std::string, ParameterizedHandler> parameterized_;
};

}  // namespace platform::sim
