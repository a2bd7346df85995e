#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility/UIElement.h"
#include "platform/foundation/Dispatch.h"

namespace earlink {

// The short texts visible in the frontmost application's focused window:
// labels, names and headings, gathered breadth first through Accessibility on
// a serial queue of its own, each once, in the order found. In browsers the
// walk starts at the page so that tabs and toolbars stay out. Every walk is
// bounded in time and size.
class VisibleTextCollector {
 public:
  using Completion = std::function<void(std::vector<std::string>)>;

  struct WalkResult {
    std::vector<std::string> lines;
    bool startedAtWebArea = false;
    bool operator==(const WalkResult&) const = default;
  };

  static constexpr const char* kQueueLabel = "com.tarnwell.mac-bridge.visible-text-collect";
  static constexpr std::array<std::u16string_view, 3> kSkippedRoles = {u"AXToolbar", u"AXMenuBar", u"AXMenu"};
  static constexpr std::u16string_view kImageRole = u"AXImage";
  static constexpr std::array<std::string_view, 3> kTextAttributes = {"AXTitle", "AXValue", "AXDescription"};
  static constexpr int kVisitLimit = 2500;
  static constexpr double kWalkSeconds = 0.8;
  static constexpr std::size_t kCharacterLimit = 120;
  static constexpr std::size_t kChildrenPerElement = 100;
  // No children are queued while more than this many elements wait.
  static constexpr std::size_t kWaitingLimit = 4999;
  static constexpr std::size_t kEnoughLines = 5;
  static constexpr double kRetryDelay = 0.4;

  // Made on first use, kept for the process.
  static const std::shared_ptr<platform::Queue>& queue();

  // Main thread, after the trust check; the completion runs on the main
  // queue exactly once.
  static void beginVisibleTextCollection(Completion completion);
  static WalkResult walkFocusedWindow(const platform::ax::UIElement& applicationElement);
  static std::vector<std::string> walkVisibleText(std::shared_ptr<platform::ax::UIElement> root);
  // Whether the first walk's answer is worth a second look after the tree
  // was asked for.
  static bool needsRetry(const WalkResult& first, bool isBrowser);
  // The better of the two walks.
  static WalkResult chooseAnswer(WalkResult first, WalkResult second);
};

}  // namespace earlink
