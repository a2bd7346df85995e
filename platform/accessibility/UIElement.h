#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility/Value.h"

namespace platform::ax {

enum class CopyMultipleOptions : unsigned {
  None = 0,
  // Stop at the first failing attribute and report its error instead of
  // putting error slots into the array.
  StopOnError = 1,
};

// A reference to an Accessibility element of some application (or the
// system-wide element). Every read hands out new references; two references
// to the same element are equal through isEqual. The messaging timeout
// belongs to the reference.
class UIElement {
 public:
  static std::shared_ptr<UIElement> createSystemWide();
  static std::shared_ptr<UIElement> createApplication(int pid);

  // 0 for the system-wide element.
  int processIdentifier() const { return pid_; }
  bool isSystemWide() const { return node_ == kSystemWideNode; }
  std::uint64_t nodeIdentifier() const { return node_; }

  // Seconds; 0 goes back to the default. On the system-wide element it sets
  // the default for every element of the process that has none of its own.
  Error setMessagingTimeout(float seconds);
  float messagingTimeout() const { return timeout_.load(std::memory_order_acquire); }

  Error copyAttributeValue(std::string_view attribute, Value& value) const;
  // Without StopOnError a failing attribute becomes an error slot in the array
  // and the call succeeds.
  Error copyMultipleAttributeValues(const std::vector<std::string>& attributes, CopyMultipleOptions options,
                                    Value& values) const;
  // An attribute that takes a parameter (a range, a text marker, ...).
  Error copyParameterizedAttributeValue(std::string_view attribute, const Value& parameter, Value& value) const;
  Error isAttributeSettable(std::string_view attribute, bool& settable) const;
  Error setAttributeValue(std::string_view attribute, const Value& value) const;

  static bool isEqual(const UIElement& a, const UIElement& b) { return a.pid_ == b.pid_ && a.node_ == b.node_; }
  static bool isEqual(const std::shared_ptr<UIElement>& a, const std::shared_ptr<UIElement>& b);

  // A new reference to the same element, with the default timeout.
  std::shared_ptr<UIElement> freshHandle() const { return make(pid_, node_); }

  static constexpr std::uint64_t kApplicationNode = 0;
  static constexpr std::uint64_t kSystemWideNode = ~std::uint64_t{0};
  // Used by the simulated world to hand out references to its elements.
  static std::shared_ptr<UIElement> make(int pid, std::uint64_t node);

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class UIElement;
  };
  UIElement(Key, int pid, std::uint64_t node) : pid_(pid), node_(node) {}

 private:
  const int pid_;
  const std::uint64_t node_;
  std::atomic<float> timeout_{0};
};

// Whether this process may use Accessibility; the prompt variant may show the
// system's prompt (recorded by the simulated world).
bool isProcessTrusted();
bool isProcessTrustedWithOptions(bool prompt);

}  // namespace platform::ax
