#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/Value.h"

namespace earlink {

// Typed reads of one attribute. Every failure, and a value of another type,
// reads as none: the readers turn those into empty answers, never errors.
class AccessibilityReads {
 public:
  static std::optional<platform::ax::Value> value(const platform::ax::UIElement& element, std::string_view attribute);
  static std::optional<std::u16string> string(const platform::ax::UIElement& element, std::string_view attribute);
  static std::shared_ptr<platform::ax::UIElement> element(const platform::ax::UIElement& element,
                                                          std::string_view attribute);
  // The attribute's value as an array; none when it is not one.
  static std::optional<platform::ax::Value::Array> array(const platform::ax::UIElement& element,
                                                         std::string_view attribute);
  // "AXRole" as a string, or "".
  static std::u16string role(const platform::ax::UIElement& element);
  // Whether "AXDOMClassList" is a list of strings holding `className`.
  static bool hasDOMClass(const platform::ax::UIElement& element, std::u16string_view className);

  // A field whose "AXSubrole" says it hides its text, whatever its role. A
  // subrole that could not be read (failed or timed out, rather than simply
  // absent) counts as secure too: a secret must not leak because the
  // application was slow to say what it is.
  static bool isSecureField(const platform::ax::UIElement& element);
};

}  // namespace earlink
