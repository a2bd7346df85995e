/*
 * Implements element references as thin handles onto the shared simulated accessibility world. A
 * reference is only a process id and a node number, and each read or write passes the reference to
 * the world, which answers from its own state. Only the messaging timeout is kept on the reference
 * itself. The system-wide element is the exception: its timeout is handed to the world as the
 * process default.
 */
#include "platform/accessibility/UIElement.h"

#include <cmath>

#include "platform/accessibility/sim/AccessibilityWorld.h"

namespace platform::ax {

namespace {
sim::AccessibilityWorld& world() { return sim::AccessibilityWorld::shared(); }
}  // namespace

std::shared_ptr<UIElement> UIElement::make(int pid, std::uint64_t node) {
  // Key can only be constructed inside UIElement, so this is the one place outside code gets
  // references from.
  return std::make_shared<UIElement>(Key(), pid, node);
}

// The system-wide element uses pid 0 and the all-ones node number, which isSystemWide tests for.
std::shared_ptr<UIElement> UIElement::createSystemWide() { return make(0, kSystemWideNode); }

std::shared_ptr<UIElement> UIElement::createApplication(int pid) { return make(pid, kApplicationNode); }

bool UIElement::isEqual(const std::shared_ptr<UIElement>& a, const std::shared_ptr<UIElement>& b) {
  // Two null pointers compare equal, and a null never equals a non-null. Otherwise identity is pid
  // and node, not the pointer.
  if (!a || !b) return a == b;
  return isEqual(*a, *b);
}

Error UIElement::setMessagingTimeout(float seconds) {
  // Rejects NaN, infinities and negatives: -1 or NaN gives IllegalArgument and changes nothing. 0
  // passes.
  if (!std::isfinite(seconds) || seconds < 0) return Error::IllegalArgument;
  // The system-wide timeout goes to the world, not to timeout_, so messagingTimeout() on the
  // system-wide reference keeps reporting 0.
  if (isSystemWide()) {
    world().setSystemWideTimeout(seconds);
  } else {
    timeout_.store(seconds, std::memory_order_release);
  }
  return Error::Success;
}

Error UIElement::copyAttributeValue(std::string_view attribute, Value& value) const {
  return world().copyAttribute(*this, attribute, value);
}

Error UIElement::copyMultipleAttributeValues(const std::vector<std::string>& attributes, CopyMultipleOptions options,
                                             Value& values) const {
  // The option enum is reduced to a flag: StopOnError gives true, None gives false.
  return world().copyMultiple(*this, attributes, options == CopyMultipleOptions::StopOnError, values);
}

Error UIElement::copyParameterizedAttributeValue(std::string_view attribute, const Value& parameter,
                                                 Value& value) const {
  return world().copyParameterized(*this, attribute, parameter, value);
}

Error UIElement::isAttributeSettable(std::string_view attribute, bool& settable) const {
  return world().isSettable(*this, attribute, settable);
}

Error UIElement::setAttributeValue(std::string_view attribute, const Value& value) const {
  return world().setAttribute(*this, attribute, value);
}

// This check always passes false, so it never asks for the prompt.
bool isProcessTrusted() { return world().isTrusted(false); }

bool isProcessTrustedWithOptions(bool prompt) { return world().isTrusted(prompt); }

}  // namespace platform::ax
