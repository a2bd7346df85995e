#include "plugin/host_bridge/WebAreaSearch.h"

#include <algorithm>
#include <deque>

#include "plugin/host_bridge/AccessibilityReads.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace ax = platform::ax;

bool WebAreaSearch::isBrowser(std::string_view bundleID) {
  for (std::string_view prefix : browserBundlePrefixes) {
    if (bundleID.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

bool WebAreaSearch::isWebArea(const ax::UIElement& element) {
  return AccessibilityReads::string(element, "AXRole") == u"AXWebArea";
}

std::shared_ptr<ax::UIElement> WebAreaSearch::webAreaAncestor(std::shared_ptr<ax::UIElement> element) {
  for (int looked = 1; element; ++looked) {
    if (isWebArea(*element)) return element;
    if (looked == kAncestorLimit) break;
    element = AccessibilityReads::element(*element, "AXParent");
  }
  return nullptr;
}

std::shared_ptr<ax::UIElement> WebAreaSearch::findWebArea(std::shared_ptr<ax::UIElement> root) {
  if (!root) return nullptr;
  std::deque<std::shared_ptr<ax::UIElement>> pending{std::move(root)};
  int visited = 0;
  while (!pending.empty() && visited < kVisitLimit) {
    auto element = std::move(pending.front());
    pending.pop_front();
    if (isWebArea(*element)) return element;
    ++visited;
    auto children = AccessibilityReads::array(*element, "AXChildren");
    if (!children) continue;
    // Entries past the limit are never looked at, whatever they are; entries
    // that are not elements still use up their slots.
    const std::size_t count = std::min(children->size(), kChildrenPerElement);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto child = (*children)[i].element()) pending.push_back(std::move(child));
    }
  }
  return nullptr;
}

std::optional<std::string> WebAreaSearch::elementURL(const ax::UIElement& element) {
  auto value = AccessibilityReads::value(element, "AXURL");
  if (!value) return std::nullopt;
  if (const ax::Url* url = value->url()) return url->absoluteString;
  if (const std::u16string* text = value->string()) return UnicodeText::toUTF8(*text);
  return std::nullopt;
}

std::optional<std::string> WebAreaSearch::findBrowserURL(const ax::UIElement& applicationElement,
                                                         const std::shared_ptr<ax::UIElement>& focusedElement,
                                                         std::string_view bundleID) {
  if (!isBrowser(bundleID)) return std::nullopt;
  if (focusedElement) {
    // A page without an address of its own falls through to the window.
    if (auto webArea = webAreaAncestor(focusedElement)) {
      if (auto url = elementURL(*webArea)) return url;
    }
  }
  auto window = AccessibilityReads::element(applicationElement, "AXFocusedWindow");
  if (!window) return std::nullopt;
  auto webArea = findWebArea(std::move(window));
  return webArea ? elementURL(*webArea) : std::nullopt;
}

}  // namespace earlink
