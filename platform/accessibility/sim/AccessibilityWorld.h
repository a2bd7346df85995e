#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/Value.h"
#include "platform/accessibility/sim/AXApplication.h"
#include "platform/accessibility/sim/AXNode.h"

// The simulated Accessibility world: applications with element trees, their
// attributes, per-attribute errors, settable flags, hung applications and the
// process's trust.
namespace platform::sim {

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
  ax::Error copyParameterized(const ax::UIElement& element, std::string_view attribute, const ax::Value& parameter,
                              ax::Value& value);
  ax::Error isSettable(const ax::UIElement& element, std::string_view attribute, bool& settable);
  ax::Error setAttribute(const ax::UIElement& element, std::string_view attribute, const ax::Value& value);

 private:
  friend class AXNode;
  friend class AXApplication;
  AccessibilityWorld() = default;

  // Finds the element's node, waiting out a hung application and the
  // application's call cost first. On success `node` is set and the lock is
  // held.
  ax::Error enter(std::unique_lock<std::mutex>& lock, const ax::UIElement& element, std::shared_ptr<AXNode>& node,
                  std::shared_ptr<AXApplication>& app);
  bool treeOffLocked(const AXApplication& app) const;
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
