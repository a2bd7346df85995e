/*
 * Supports the text-reading tests. A PrintTo overload makes gtest print field info readably, and a
 * fixture resets the simulated application and accessibility worlds around each test and sets the
 * system-wide messaging timeout to 0.1 s. The fixture also offers helpers to launch simulated
 * applications and build their element trees.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/accessibility/sim/SimTextElement.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/TextFieldInfo.h"

namespace earlink {

// Long texts show their length and ends only.
inline void PrintTo(const TextFieldInfo::Fields& f, std::ostream* os) {
  // Texts over 40 bytes print their first and last 16 bytes and the byte count; a 100-byte text
  // prints 16 bytes, an ellipsis, 16 bytes and "(100 bytes)".
  auto text = [](const std::string& t) {
    if (t.size() <= 40) return "\"" + t + "\"";
    return "\"" + t.substr(0, 16) + "…" + t.substr(t.size() - 16) + "\" (" + std::to_string(t.size()) + " bytes)";
  };
  *os << "{text " << text(f.text) << ", cursor " << f.cursorPosition << ", app " << f.hostingAppBundleID
      << ", before " << text(f.textBeforeCursor) << ", selected " << text(f.selectedText) << ", after "
      << text(f.textAfterCursor) << ", editable " << f.isEditable << ", role " << f.role << ", url " << f.browserURL
      << ", method " << f.readMethod << ", truncated " << f.selectionWasTruncated << ", count "
      << f.totalCharacterCount << ", error " << f.error.value_or("nil") << "}";
}

// A trusted process with the 0.1 s system-wide messaging timeout, and
// helpers that build simulated applications and their trees.
class ReadingTest : public ::testing::Test {
 protected:
  using AXNode = platform::sim::AXNode;
  using NodePtr = std::shared_ptr<AXNode>;

  ReadingTest() {
    resetWorlds();
    platform::sim::AppKitWorld::shared().setCurrentApplication("co.orvane.companion", std::nullopt);
    // Set after the worlds are reset, so the timeout holds for this test.
    platform::ax::UIElement::createSystemWide()->setMessagingTimeout(0.1f);
  }
  // Drains pending work before resetting the worlds, so nothing queued runs against a cleared
  // world.
  ~ReadingTest() override {
    env.runUntilIdle();
    resetWorlds();
  }
  static void resetWorlds() {
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }

  // The last field is built from the pid; pid 12 gives "App 12".
  std::shared_ptr<platform::sim::SimApplication> launch(int pid, std::optional<std::string> bundleID) {
    return platform::sim::SimApplication::launch(
        {pid, std::move(bundleID), std::nullopt, "App " + std::to_string(pid)});
  }
  // Makes the element through the application so it belongs to that process, then attaches it
  // under parent.
  static NodePtr child(const std::shared_ptr<platform::sim::AXApplication>& app, const NodePtr& parent,
                       const std::u16string& role) {
    auto node = app->makeElement(role);
    parent->addChild(node);
    return node;
  }
  // A window made the application's focused window.
  static NodePtr focusedWindow(const std::shared_ptr<platform::sim::AXApplication>& app) {
    // The window becomes both a child of the root and the root's AXFocusedWindow value.
    auto window = child(app, app->root(), u"AXWindow");
    app->root()->setAttribute("AXFocusedWindow", platform::ax::Value(window->element()));
    return window;
  }

  platform::testing::Environment env;
};

}  // namespace earlink
