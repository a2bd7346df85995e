#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/Dispatch.h"
#include "plugin/host_bridge/AccessibilitySupport.h"
#include "plugin/host_bridge/TextFieldInfo.h"

namespace earlink {

// Where typed text would go: the focused element of the frontmost
// application, read through Accessibility on a serial queue of its own.
// Small fields are read whole; larger ones only in windows around the caret
// (CursorContextLimits), so that a huge document never crosses to the host.
class FocusedFieldReader {
 public:
  using Completion = std::function<void(std::shared_ptr<TextFieldInfo>)>;

  static constexpr const char* kQueueLabel = "com.tarnwell.mac-bridge.focused-field-query";
  // Reads that take longer are logged with their method and count.
  static constexpr double kSlowReadSeconds = 0.1;
  // Between the two ends of a selection too long to pass on whole.
  static constexpr std::u16string_view kOmissionMarker = u"\n[\u2026 omitted \u2026]\n";

  // Made on first use, kept for the process.
  static const std::shared_ptr<platform::Queue>& queue();

  // Main thread, after the trust check. The completion runs on the main
  // queue exactly once, never before this returns.
  static void beginFocusedFieldQuery(std::shared_ptr<AccessibilitySupport> accessibility, Completion completion);

  // Blocking; on the reader's queue.
  static TextFieldInfo::Fields readFocusedTextField(const platform::RunningApplication& application);

  // The windows around the caret: text, cursor, the three parts, method,
  // truncation and count are filled, the rest left to the caller. A known
  // count bounds every position.
  static TextFieldInfo::Fields readBoundedContext(const platform::ax::UIElement& element, std::int64_t location,
                                                  std::int64_t length, std::optional<std::int64_t> count);

  struct Split {
    std::u16string before;
    std::u16string selected;
    std::u16string after;
    bool operator==(const Split&) const = default;
  };
  // The value cut at the selection, both ends clamped to the value.
  static Split splitValue(std::u16string_view value, std::int64_t location, std::int64_t length);
  // A rich-text editor showing its placeholder: "ql-blank" on the element or
  // "is-empty" on one of its first three child elements.
  static bool isBlankEditorPlaceholder(const platform::ax::UIElement& element);
  // "AXNumberOfCharacters"; none when unreadable or negative.
  static std::optional<std::int64_t> numberOfCharacters(const platform::ax::UIElement& element);
};

}  // namespace earlink
