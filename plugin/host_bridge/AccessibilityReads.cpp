/*
 * Turns single Accessibility attribute reads into typed optional results. value() is the one call
 * that talks to the element. string(), element() and array() each read through it and keep the
 * answer only when it has the wanted type. role() and hasDOMClass() build on those.
 * isSecureField() reads the subrole itself, because it must tell an absent subrole apart from a
 * failed read.
 */
#include "plugin/host_bridge/AccessibilityReads.h"

namespace earlink {

namespace ax = platform::ax;

std::optional<ax::Value> AccessibilityReads::value(const ax::UIElement& element, std::string_view attribute) {
  ax::Value value;
  if (element.copyAttributeValue(attribute, value) != ax::Error::Success) return std::nullopt;
  return value;
}

std::optional<std::u16string> AccessibilityReads::string(const ax::UIElement& element, std::string_view attribute) {
  auto read = value(element, attribute);
  if (!read || !read->string()) return std::nullopt;
  return *read->string();
}

std::shared_ptr<ax::UIElement> AccessibilityReads::element(const ax::UIElement& element, std::string_view attribute) {
  auto read = value(element, attribute);
  return read ? read->element() : nullptr;
}

std::optional<ax::Value::Array> AccessibilityReads::array(const ax::UIElement& element, std::string_view attribute) {
  auto read = value(element, attribute);
  if (!read || !read->array()) return std::nullopt;
  return *read->array();
}

std::u16string AccessibilityReads::role(const ax::UIElement& element) {
  return string(element, "AXRole").value_or(u"");
}

bool AccessibilityReads::hasDOMClass(const ax::UIElement& element, std::u16string_view className) {
  auto classes = array(element, "AXDOMClassList");
  if (!classes) return false;
  for (const ax::Value& entry : *classes) {
    // Entries that are not strings are passed over; they do not end the search.
    if (entry.string() && *entry.string() == className) return true;
  }
  return false;
}

bool AccessibilityReads::isSecureField(const ax::UIElement& element) {
  ax::Value subrole;
  const ax::Error error = element.copyAttributeValue("AXSubrole", subrole);
  if (error == ax::Error::Success) return subrole.string() && *subrole.string() == u"AXSecureTextField";
  // AttributeUnsupported and NoValue mean the field has no subrole, so it is not secure. Any other
  // error counts as secure.
  return error != ax::Error::AttributeUnsupported && error != ax::Error::NoValue;
}

}  // namespace earlink
