#include "plugin/host_bridge/VisibleTextCollector.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Clock.h"
#include "plugin/host_bridge/AccessibilityReads.h"
#include "plugin/host_bridge/WebAreaSearch.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace ax = platform::ax;

namespace {

void answerLinesOnMain(VisibleTextCollector::Completion completion, std::vector<std::string> lines) {
  platform::Queue::main()->async([completion = std::move(completion), lines = std::move(lines)]() mutable {
    if (completion) completion(std::move(lines));
  });
}

bool isSkippedRole(std::u16string_view role) {
  const auto& skipped = VisibleTextCollector::kSkippedRoles;
  return std::find(skipped.begin(), skipped.end(), role) != skipped.end();
}

}  // namespace

const std::shared_ptr<platform::Queue>& VisibleTextCollector::queue() {
  static const std::shared_ptr<platform::Queue> queue =
      platform::Queue::makeSerial(kQueueLabel, platform::QualityOfService::UserInitiated);
  return queue;
}

bool VisibleTextCollector::needsRetry(const WalkResult& first, bool isBrowser) {
  return first.lines.size() < kEnoughLines || (isBrowser && !first.startedAtWebArea);
}

VisibleTextCollector::WalkResult VisibleTextCollector::chooseAnswer(WalkResult first, WalkResult second) {
  if (second.startedAtWebArea) return second;
  return first.lines.size() >= second.lines.size() ? std::move(first) : std::move(second);
}

void VisibleTextCollector::beginVisibleTextCollection(Completion completion) {
  auto application = platform::Workspace::shared().frontmostApplication();
  if (!application) {
    answerLinesOnMain(std::move(completion), {});
    return;
  }
  const int pid = application->processIdentifier();
  const bool isBrowser = WebAreaSearch::isBrowser(application->bundleIdentifier().value_or(""));
  queue()->async([pid, isBrowser, completion = std::move(completion)]() mutable {
    auto applicationElement = ax::UIElement::createApplication(pid);
    WalkResult first = walkFocusedWindow(*applicationElement);
    if (!needsRetry(first, isBrowser)) {
      answerLinesOnMain(std::move(completion), std::move(first.lines));
      return;
    }
    // Asked on every collection that needs it; the application may have
    // dropped its tree again since the last one.
    applicationElement->setAttributeValue("AXManualAccessibility", ax::Value(true));
    queue()->asyncAfter(kRetryDelay, [applicationElement, first = std::move(first),
                                      completion = std::move(completion)]() mutable {
      WalkResult second = walkFocusedWindow(*applicationElement);
      answerLinesOnMain(std::move(completion), chooseAnswer(std::move(first), std::move(second)).lines);
    });
  });
}

VisibleTextCollector::WalkResult VisibleTextCollector::walkFocusedWindow(const ax::UIElement& applicationElement) {
  if (auto focused = AccessibilityReads::element(applicationElement, "AXFocusedUIElement")) {
    if (auto webArea = WebAreaSearch::webAreaAncestor(std::move(focused))) {
      return {walkVisibleText(std::move(webArea)), true};
    }
  }
  auto window = AccessibilityReads::element(applicationElement, "AXFocusedWindow");
  if (!window) return {};
  if (auto webArea = WebAreaSearch::findWebArea(window)) return {walkVisibleText(std::move(webArea)), true};
  return {walkVisibleText(std::move(window)), false};
}

std::vector<std::string> VisibleTextCollector::walkVisibleText(std::shared_ptr<ax::UIElement> root) {
  const double deadline = platform::uptime() + kWalkSeconds;
  std::deque<std::shared_ptr<ax::UIElement>> pending;
  if (root) pending.push_back(std::move(root));
  std::set<std::u16string> seen;
  std::vector<std::string> lines;
  int visited = 0;
  while (!pending.empty()) {
    if (visited >= kVisitLimit || platform::uptime() >= deadline) break;
    auto element = std::move(pending.front());
    pending.pop_front();
    const std::u16string role = AccessibilityReads::role(*element);
    ++visited;
    if (isSkippedRole(role)) continue;
    // Nothing below a secure field is read either: its parts can carry the
    // secret as well.
    if (AccessibilityReads::isSecureField(*element)) continue;
    if (role != kImageRole) {
      for (std::string_view attribute : kTextAttributes) {
        auto text = AccessibilityReads::string(*element, attribute);
        if (!text) continue;
        std::u16string trimmed = UnicodeText::trimWhitespaceAndNewlines(*text);
        if (trimmed.empty() || UnicodeText::hasMoreCharactersThan(trimmed, kCharacterLimit)) continue;
        if (!seen.insert(trimmed).second) continue;
        lines.push_back(UnicodeText::toUTF8(trimmed));
      }
    }
    if (pending.size() > kWaitingLimit) continue;
    auto children = AccessibilityReads::array(*element, "AXChildren");
    if (!children) continue;
    const std::size_t count = std::min(children->size(), kChildrenPerElement);
    for (std::size_t i = 0; i < count; ++i) {
      if (auto child = (*children)[i].element()) pending.push_back(std::move(child));
    }
  }
  return lines;
}

}  // namespace earlink
