#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/Value.h"

// The simulated Accessibility world: applications with element trees, their
// attributes, per-attribute errors, settable flags, hung applications and the
// process's trust.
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
  // Appends to "AXChildren" and points the child's "AXParent" here.
  void addChild(const std::shared_ptr<AXNode>& child);

 private:
  friend class AccessibilityWorld;
  friend class AXApplication;
  AXNode(int pid, std::uint64_t id) : pid_(pid), id_(id) {}

  const int pid_;
  const std::uint64_t id_;
  // Guarded by the world's lock.
  std::map<std::string, ax::Value> attributes_;
  std::map<std::string, ax::Error> errors_;
  std::set<std::string> settable_;
};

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
  // Like browsers and Electron applications: every read answers "no value"
  // until "AXEnhancedUserInterface" or "AXManualAccessibility" was set to true
  // and `warmUp` seconds have passed since.
  void setTreeOffUntilEnabled(double warmUp);
  bool isTreeEnabled() const;

 private:
  friend class AccessibilityWorld;
  AXApplication(AccessibilityWorld& world, int pid);

  AccessibilityWorld& world_;
  const int pid_;
  std::shared_ptr<AXNode> root_;
  // Guarded by the world's lock.
  std::map<std::uint64_t, std::shared_ptr<AXNode>> nodes_;
  bool hung_ = false;
  bool treeOff_ = false;
  double warmUp_ = 0;
  std::optional<double> enabledAt_;
};

class AccessibilityWorld {
 public:
  static AccessibilityWorld& shared();

  // Empties the world: no applications, trusted, no prompts, no records, no
  // system-wide timeout.
  void reset();

  void setTrusted(bool trusted);
  // Whether the prompt grants trust (the user clicks allow).
  void setPromptGrantsTrust(bool grants);
  int promptCount() const;

  std::shared_ptr<AXApplication> addApplication(int pid);
  void removeApplication(int pid);
  std::shared_ptr<AXApplication> application(int pid) const;

  // The system-wide default messaging timeout, 0 when never set.
  float systemWideMessagingTimeout() const;
  // What an element without a timeout of its own and without a system-wide
  // default waits for.
  static constexpr double kBuiltInMessagingTimeout = 6.0;

  struct SetRecord {
    int pid;
    std::uint64_t node;
    std::string attribute;
    ax::Value value;
    ax::Error result;
    double time;
    bool operator==(const SetRecord&) const = default;
  };
  std::vector<SetRecord> setRecords() const;

  // Calls made against each process (after the trust check), for tests that
  // check an answer came from a cache.
  int callCount(int pid) const;

  // Used by ax::UIElement.
  bool isTrusted(bool prompt);
  void setSystemWideTimeout(float seconds);
  ax::Error copyAttribute(const ax::UIElement& element, std::string_view attribute, ax::Value& value);
  ax::Error copyMultiple(const ax::UIElement& element, const std::vector<std::string>& attributes, bool stopOnError,
                         ax::Value& values);
  ax::Error isSettable(const ax::UIElement& element, std::string_view attribute, bool& settable);
  ax::Error setAttribute(const ax::UIElement& element, std::string_view attribute, const ax::Value& value);

 private:
  friend class AXNode;
  friend class AXApplication;
  AccessibilityWorld() = default;

  // Finds the element's node, waiting out a hung application first. On
  // success `node` is set and the lock is held.
  ax::Error enter(std::unique_lock<std::mutex>& lock, const ax::UIElement& element, std::shared_ptr<AXNode>& node,
                  std::shared_ptr<AXApplication>& app);
  ax::Error readLocked(const AXApplication& app, const AXNode& node, const std::string& attribute,
                       ax::Value& value) const;
  std::uint64_t nextNodeId() { return nextNode_++; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, std::shared_ptr<AXApplication>> apps_;
  std::map<int, int> calls_;
  bool trusted_ = true;
  bool promptGrants_ = false;
  int prompts_ = 0;
  float systemWideTimeout_ = 0;
  std::vector<SetRecord> setRecords_;
  std::uint64_t nextNode_ = 1;
};

}  // namespace platform::sim
