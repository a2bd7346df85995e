#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/UIElement.h"

namespace earlink {

// Where the web page sits in a browser's Accessibility tree, and its address.
// Every read is a blocking Accessibility call on the caller's queue; both
// searches are bounded so that a huge page cannot hold the queue.
class WebAreaSearch {
 public:
  // Applications whose pages have an address worth reporting. Not the same
  // list as the one that decides where Accessibility must be switched on.
  static constexpr std::array<std::string_view, 13> browserBundlePrefixes = {
      "com.apple.Safari",
      "com.google.Chrome",
      "company.thebrowser",
      "com.microsoft.edgemac",
      "com.brave.Browser",
      "org.mozilla.firefox",
      "org.mozilla.nightly",
      "org.mozilla.firefoxdeveloperedition",
      "com.vivaldi",
      "com.operasoftware",
      "com.duckduckgo.macos.browser",
      "app.zen-browser.zen",
      "com.kagi.kagimacOS",
  };
  static constexpr int kAncestorLimit = 25;
  static constexpr int kVisitLimit = 250;
  static constexpr std::size_t kChildrenPerElement = 20;

  static bool isBrowser(std::string_view bundleID);
  static bool isWebArea(const platform::ax::UIElement& element);
  // The element itself or its nearest ancestor that is a web area, looking at
  // no more than 25 elements.
  static std::shared_ptr<platform::ax::UIElement> webAreaAncestor(std::shared_ptr<platform::ax::UIElement> element);
  // Breadth first from and including `root`: at most 250 elements visited and
  // the first 20 children of each looked at.
  static std::shared_ptr<platform::ax::UIElement> findWebArea(std::shared_ptr<platform::ax::UIElement> root);
  // "AXURL" as a URL's absolute string or as a plain string.
  static std::optional<std::string> elementURL(const platform::ax::UIElement& element);
  // The address of the page that holds the focus, or of the page in the
  // focused window; none outside browsers.
  static std::optional<std::string> findBrowserURL(const platform::ax::UIElement& applicationElement,
                                                   const std::shared_ptr<platform::ax::UIElement>& focusedElement,
                                                   std::string_view bundleID);
};

}  // namespace earlink
