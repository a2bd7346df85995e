/*
 * Answers every Accessibility call against the simulated applications under one lock. Each call
 * first runs enter, which checks trust, counts the call, waits out a hung application and its call
 * cost on the virtual clock, and finds the node. Reads then go through readLocked, where a
 * switched-off tree, then a per-attribute error, then a missing value decide the failure. Changes
 * that can free a waiting call notify changed_, and every set attempt is logged with its result
 * and time.
 */
#include "platform/accessibility/sim/AccessibilityWorld.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform::sim {

AccessibilityWorld& AccessibilityWorld::shared() {
  // Created once and never deleted, so it stays usable while other statics are destroyed.
  static AccessibilityWorld* world = new AccessibilityWorld;
  return *world;
}

void AccessibilityWorld::reset() {
  std::lock_guard lock(mutex_);
  apps_.clear();
  calls_.clear();
  trusted_ = true;
  promptGrants_ = false;
  prompts_ = 0;
  systemWideTimeout_ = 0;
  setRecords_.clear();
  // The node counter is not reset, so identifiers stay unique across resets; the notify lets
  // waiting calls see their application gone and fail with "invalid element".
  Clock::notifyAll(changed_);
}

void AccessibilityWorld::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void AccessibilityWorld::setPromptGrantsTrust(bool grants) {
  std::lock_guard lock(mutex_);
  promptGrants_ = grants;
}

int AccessibilityWorld::promptCount() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

bool AccessibilityWorld::isTrusted(bool prompt) {
  std::lock_guard lock(mutex_);
  const bool trusted = trusted_;
  // The prompt answers with the trust as it was; the user's choice counts
  // from then on.
  if (prompt && !trusted) {
    // Example: untrusted with prompts granting, the first call returns false and counts one
    // prompt; the next returns true without prompting.
    ++prompts_;
    if (promptGrants_) trusted_ = true;
  }
  return trusted;
}

std::shared_ptr<AXApplication> AccessibilityWorld::addApplication(int pid) {
  // Built before locking; a second add for the same pid replaces the earlier application.
  auto app = std::make_shared<AXApplication>(AXApplication::Key(), *this, pid);
  std::lock_guard lock(mutex_);
  apps_[pid] = app;
  Clock::notifyAll(changed_);
  return app;
}

void AccessibilityWorld::removeApplication(int pid) {
  std::lock_guard lock(mutex_);
  apps_.erase(pid);
  Clock::notifyAll(changed_);
}

std::shared_ptr<AXApplication> AccessibilityWorld::application(int pid) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(pid);
  return it == apps_.end() ? nullptr : it->second;
}

float AccessibilityWorld::systemWideMessagingTimeout() const {
  std::lock_guard lock(mutex_);
  return systemWideTimeout_;
}

void AccessibilityWorld::setSystemWideTimeout(float seconds) {
  std::lock_guard lock(mutex_);
  systemWideTimeout_ = seconds;
}

std::vector<AccessibilityWorld::SetRecord> AccessibilityWorld::setRecords() const {
  std::lock_guard lock(mutex_);
  return setRecords_;
}

int AccessibilityWorld::callCount(int pid) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(pid);
  return it == calls_.end() ? 0 : it->second;
}

ax::Error AccessibilityWorld::enter(std::unique_lock<std::mutex>& lock, const ax::UIElement& element,
                                    std::shared_ptr<AXNode>& node, std::shared_ptr<AXApplication>& app) {
  // Untrusted and system-wide calls fail here before they are counted.
  if (!trusted_) return ax::Error::APIDisabled;
  if (element.isSystemWide()) return ax::Error::AttributeUnsupported;
  // The timeout falls back from the element's own to the system-wide one to the built-in 6
  // seconds. Example: with neither set, a call at 10 with cost 2 waits to 12 and succeeds; with
  // cost 8 it gives up at the deadline 16 with "cannot complete".
  double timeout = element.messagingTimeout();
  if (timeout <= 0) timeout = systemWideTimeout_;
  if (timeout <= 0) timeout = kBuiltInMessagingTimeout;
  const double start = uptime();
  const double deadline = start + timeout;
  ++calls_[element.processIdentifier()];
  std::optional<double> answerAt;
  for (;;) {
    // Looked up again on every pass, so an application removed during the wait fails the call with
    // "invalid element".
    auto it = apps_.find(element.processIdentifier());
    if (it == apps_.end()) return ax::Error::InvalidUIElement;
    app = it->second;
    const double now = uptime();
    if (!app->hung_) {
      // The cost counts from when the application can take the call.
      if (!answerAt) answerAt = now + app->callCost_;
      if (now >= *answerAt) break;
    }
    if (now >= deadline) return ax::Error::CannotComplete;
    // Waits for the earlier of the answer time and the deadline, or only the deadline while hung;
    // notifications from setHung and application changes cut the wait short so the loop checks
    // again.
    Clock::waitUntil(lock, changed_, answerAt && !app->hung_ ? std::min(*answerAt, deadline) : deadline);
  }
  // Checked only once the application answers, so a call for a missing node still takes the full
  // wait.
  auto found = app->nodes_.find(element.nodeIdentifier());
  if (found == app->nodes_.end()) return ax::Error::InvalidUIElement;
  node = found->second;
  return ax::Error::Success;
}

bool AccessibilityWorld::treeOffLocked(const AXApplication& app) const {
  // Same test as isTreeEnabled, for callers already holding the lock.
  return app.treeOff_ && !(app.enabledAt_ && uptime() >= *app.enabledAt_ + app.warmUp_);
}

ax::Error AccessibilityWorld::readLocked(const AXApplication& app, const AXNode& node, const std::string& attribute,
                                         ax::Value& value) const {
  // A switched-off tree hides even per-attribute errors.
  if (treeOffLocked(app)) return ax::Error::NoValue;
  if (auto error = node.errors_.find(attribute); error != node.errors_.end()) return error->second;
  auto it = node.attributes_.find(attribute);
  if (it == node.attributes_.end()) return ax::Error::AttributeUnsupported;
  // Readers get new element handles rather than the stored ones.
  value = it->second.withFreshHandles();
  return ax::Error::Success;
}

ax::Error AccessibilityWorld::copyAttribute(const ax::UIElement& element, std::string_view attribute,
                                            ax::Value& value) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<AXNode> node;
  std::shared_ptr<AXApplication> app;
  if (ax::Error error = enter(lock, element, node, app); error != ax::Error::Success) return error;
  return readLocked(*app, *node, std::string(attribute), value);
}

ax::Error AccessibilityWorld::copyMultiple(const ax::UIElement& element, const std::vector<std::string>& attributes,
                                           bool stopOnError, ax::Value& values) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<AXNode> node;
  std::shared_ptr<AXApplication> app;
  if (ax::Error error = enter(lock, element, node, app); error != ax::Error::Success) return error;
  // An empty list yields an empty array and success.
  ax::Value::Array out;
  out.reserve(attributes.size());
  for (const std::string& attribute : attributes) {
    ax::Value value;
    ax::Error error = readLocked(*app, *node, attribute, value);
    if (error != ax::Error::Success) {
      // Stopping returns the first failure alone; otherwise the slot keeps its place, e.g.
      // ["AXRole", "AXMissing"] gives the role then an "attribute unsupported" slot.
      if (stopOnError) return error;
      value = ax::Value::errorSlot(error);
    }
    out.push_back(std::move(value));
  }
  values = ax::Value(std::move(out));
  return ax::Error::Success;
}

ax::Error AccessibilityWorld::copyParameterized(const ax::UIElement& element, std::string_view attribute,
                                                const ax::Value& parameter, ax::Value& value) {
  AXNode::ParameterizedHandler handler;
  {
    std::unique_lock lock(mutex_);
    std::shared_ptr<AXNode> node;
    std::shared_ptr<AXApplication> app;
    if (ax::Error error = enter(lock, element, node, app); error != ax::Error::Success) return error;
    if (treeOffLocked(*app)) return ax::Error::NoValue;
    const std::string name(attribute);
    if (auto error = node->errors_.find(name); error != node->errors_.end()) return error->second;
    auto it = node->parameterized_.find(name);
    if (it == node->parameterized_.end()) return ax::Error::ParameterizedAttributeUnsupported;
    // Copied so the handler can run after the lock is released, letting it call back into the
    // world.
    handler = it->second;
  }
  ax::Value result;
  ax::Error error = handler(parameter, result);
  // Only a successful result reaches the caller, with fresh element handles.
  if (error == ax::Error::Success) value = result.withFreshHandles();
  return error;
}

ax::Error AccessibilityWorld::isSettable(const ax::UIElement& element, std::string_view attribute, bool& settable) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<AXNode> node;
  std::shared_ptr<AXApplication> app;
  if (ax::Error error = enter(lock, element, node, app); error != ax::Error::Success) return error;
  const std::string name(attribute);
  if (auto error = node->errors_.find(name); error != node->errors_.end()) return error->second;
  // A settable name answers true even with no stored value; the tree-off state is not checked
  // here.
  if (node->settable_.count(name)) {
    settable = true;
    return ax::Error::Success;
  }
  // Neither settable nor present counts as unsupported; present but not settable answers false.
  if (!node->attributes_.count(name)) return ax::Error::AttributeUnsupported;
  settable = false;
  return ax::Error::Success;
}

ax::Error AccessibilityWorld::setAttribute(const ax::UIElement& element, std::string_view attribute,
                                           const ax::Value& value) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<AXNode> node;
  std::shared_ptr<AXApplication> app;
  // The attempt is logged below whatever enter returns, so failed sets appear in setRecords too.
  ax::Error result = enter(lock, element, node, app);
  const std::string name(attribute);
  if (result == ax::Error::Success) {
    if (auto error = node->errors_.find(name); error != node->errors_.end()) {
      result = error->second;
    } else if (!node->settable_.count(name)) {
      result = ax::Error::AttributeUnsupported;
    } else {
      // Stored as given, without fresh handles.
      node->attributes_[name] = value;
      const bool enabling = node == app->root_ && (name == kEnhancedUserInterface || name == kManualAccessibility) &&
                            value.boolean().value_or(false);
      // Only the first true set on the root starts the warm-up; later sets, including false ones,
      // leave the time alone.
      if (enabling && !app->enabledAt_) app->enabledAt_ = uptime();
    }
  }
  setRecords_.push_back(SetRecord{element.processIdentifier(), element.nodeIdentifier(), name, value, result, uptime()});
  return result;
}

}  // namespace platform::sim
