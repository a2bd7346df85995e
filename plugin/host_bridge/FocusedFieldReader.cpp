/*
 * Reads the focused element of the frontmost application through Accessibility and turns it into
 * TextFieldInfo fields for the host. beginFocusedFieldQuery finds the application on the calling
 * thread, runs readFocusedTextField on the reader's serial queue, and reads a second time after an
 * Accessibility warm-up when the first read failed in an application that needed enabling.
 * readFocusedTextField picks the read method from the selection and character count: small fields
 * are split whole with splitValue, and large or unmeasured ones go to readBoundedContext. Every
 * result passes through deliverFieldInfo, which logs slow reads and hands the fields to the
 * completion on the main queue.
 */
#include "plugin/host_bridge/FocusedFieldReader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "plugin/host_bridge/AccessibilityReads.h"
#include "plugin/host_bridge/CursorContextAlignment.h"
#include "plugin/host_bridge/CursorContextLimits.h"
#include "plugin/host_bridge/SaturatingArithmetic.h"
#include "plugin/host_bridge/WebAreaSearch.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace ax = platform::ax;
namespace limits = CursorContextLimits;

namespace {

// Every text field handed to the host goes through this UTF-16 to UTF-8 conversion.
std::string hostText(std::u16string_view text) { return UnicodeText::toUTF8(text); }

// What the reader learnt about the element before choosing how to read it.
struct FocusedElement {
  std::string bundleID;
  std::string role;
  std::string browserURL;
  bool isEditable = false;
};

// Applied last on each path that found an element, so these four facts override anything the read
// itself set.
TextFieldInfo::Fields withElement(TextFieldInfo::Fields fields, const FocusedElement& focused) {
  fields.hostingAppBundleID = focused.bundleID;
  fields.role = focused.role;
  fields.browserURL = focused.browserURL;
  fields.isEditable = focused.isEditable;
  return fields;
}

// Only the error is set; the bundle ID, role and count keep their defaults.
TextFieldInfo::Fields noFrontmostApplication() {
  TextFieldInfo::Fields fields;
  fields.error = "No frontmost application.";
  return fields;
}

// The selection as reported. A range with a negative or overflowing end is
// no position at all and counts as a failed read.
struct SelectionRead {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool failed = false;
};

// There are three outcomes: an unreadable attribute fails, a value that is not a range gives a
// caret at 0 without failing, and a usable range is returned as is.
SelectionRead readSelection(const ax::UIElement& element) {
  ax::Value value;
  if (element.copyAttributeValue("AXSelectedTextRange", value) != ax::Error::Success) return {0, 0, true};
  auto range = value.range();
  // A missing range is not a failure, so the small-field path can still map or split at position
  // 0.
  if (!range) return {};
  // The end is checked as location > kMax - length, which stays within range where location +
  // length could overflow.
  if (range->location < 0 || range->length < 0 || range->location > saturating::kMax - range->length) {
    return {0, 0, true};
  }
  return {range->location, range->length, false};
}

// This is the last resort when no window around the caret could be read; it keeps only the
// selected text, cut to the prefix length UnicodeText::prefixLength allows.
TextFieldInfo::Fields selectedTextOnly(const ax::UIElement& element, std::int64_t location,
                                       std::optional<std::int64_t> count) {
  std::u16string selected = AccessibilityReads::string(element, "AXSelectedText").value_or(u"");
  const std::size_t kept = UnicodeText::prefixLength(selected, limits::selectionUTF16Units,
                                                     static_cast<std::size_t>(limits::selectionUTF16Units));
  TextFieldInfo::Fields fields;
  fields.cursorPosition = location;
  fields.selectedText = hostText(std::u16string_view(selected).substr(0, kept));
  fields.readMethod = "selectedTextOnly";
  // The selection counts as truncated whenever the kept prefix is shorter than the full selection.
  fields.selectionWasTruncated = kept < selected.size();
  // A count of -1 means the count is unknown, here and in the other read methods.
  fields.totalCharacterCount = count.value_or(-1);
  return fields;
}

// Whole milliseconds, as the slow-read line shows them.
long long wholeMilliseconds(double seconds) { return static_cast<long long>(std::floor(seconds * 1000.0 + 1e-6)); }

// The elapsed time runs from startedAt, which is taken before the queue hop, so it includes queue
// wait and any warm-up delay.
void deliverFieldInfo(const TextFieldInfo::Fields& fields, double startedAt,
                      FocusedFieldReader::Completion completion) {
  const double elapsed = platform::uptime() - startedAt;
  if (elapsed > FocusedFieldReader::kSlowReadSeconds) {
    platform::nslog("[MacBridge] Slow focused-field read: app={}, method={}, totalChars={}, error={}, {}ms",
                    fields.hostingAppBundleID, fields.readMethod, fields.totalCharacterCount,
                    fields.error.value_or("none"), wholeMilliseconds(elapsed));
  }
  // The fields are copied into the block, and a null completion is skipped rather than called.
  platform::Queue::main()->async([fields, completion = std::move(completion)] {
    if (completion) completion(TextFieldInfo::make(fields));
  });
}

}  // namespace

// This is a function-local static, so it is built once and thread-safely on first call and shared
// by every query.
const std::shared_ptr<platform::Queue>& FocusedFieldReader::queue() {
  static const std::shared_ptr<platform::Queue> queue =
      platform::Queue::makeSerial(kQueueLabel, platform::QualityOfService::UserInitiated);
  return queue;
}

void FocusedFieldReader::beginFocusedFieldQuery(std::shared_ptr<AccessibilitySupport> accessibility,
                                                Completion completion) {
  auto application = platform::Workspace::shared().frontmostApplication();
  // Even with no application the completion is posted asynchronously, which keeps the promise that
  // it never runs before this returns.
  if (!application) {
    platform::Queue::main()->async([completion = std::move(completion)] {
      if (completion) completion(TextFieldInfo::make(noFrontmostApplication()));
    });
    return;
  }
  const double startedAt = platform::uptime();
  queue()->async([application = std::move(application), accessibility = std::move(accessibility), startedAt,
                  completion = std::move(completion)]() mutable {
    TextFieldInfo::Fields fields = readFocusedTextField(*application);
    // The retry happens only when the first read set an error and the application needed enabling;
    // a successful first read is delivered at once.
    if (fields.error && accessibility->needsAccessibilityEnabling(*application)) {
      const int pid = application->processIdentifier();
      const double warmUp = accessibility->enableAccessibility(pid, *ax::UIElement::createApplication(pid));
      // A warm-up of zero or less means there is nothing to wait for, and the first result is
      // delivered as it is.
      if (warmUp > 0) {
        // One more read once the tree can be trusted; there is no third.
        queue()->asyncAfter(warmUp, [application = std::move(application), startedAt,
                                     completion = std::move(completion)]() mutable {
          deliverFieldInfo(readFocusedTextField(*application), startedAt, std::move(completion));
        });
        return;
      }
    }
    deliverFieldInfo(fields, startedAt, std::move(completion));
  });
}

TextFieldInfo::Fields FocusedFieldReader::readFocusedTextField(const platform::RunningApplication& application) {
  FocusedElement focused;
  focused.bundleID = application.bundleIdentifier().value_or("");
  auto applicationElement = ax::UIElement::createApplication(application.processIdentifier());

  // When nothing is focused, the browser URL is still looked up with a null element, while the
  // role and editability stay unset.
  auto element = AccessibilityReads::element(*applicationElement, "AXFocusedUIElement");
  if (!element) {
    TextFieldInfo::Fields fields;
    fields.hostingAppBundleID = focused.bundleID;
    fields.browserURL = WebAreaSearch::findBrowserURL(*applicationElement, nullptr, focused.bundleID).value_or("");
    fields.error = "No focused element.";
    return fields;
  }
  focused.browserURL = WebAreaSearch::findBrowserURL(*applicationElement, element, focused.bundleID).value_or("");
  focused.role = hostText(AccessibilityReads::role(*element));

  // Secure fields are reported as editable with a role and URL, but their value, selection and
  // count are never read.
  if (AccessibilityReads::isSecureField(*element)) {
    focused.isEditable = true;
    return withElement(TextFieldInfo::Fields{}, focused);
  }

  bool settable = false;
  // The element counts as editable only when the settable query succeeds and answers yes; an error
  // counts as not editable.
  focused.isEditable = element->isAttributeSettable("AXValue", settable) == ax::Error::Success && settable;
  const SelectionRead selection = readSelection(*element);
  const std::optional<std::int64_t> count = numberOfCharacters(*element);

  // A large field with no usable selection has no position to centre a window on, so only the
  // count and method are returned, with no text.
  if (selection.failed && count && *count > limits::exactValueUTF16Threshold) {
    TextFieldInfo::Fields fields;
    fields.readMethod = "boundedRange";
    fields.totalCharacterCount = *count;
    return withElement(std::move(fields), focused);
  }
  // A known selection in a field whose count is unknown or above the threshold is read in windows.
  // The small path below is left with counts up to the threshold, or an unknown count together
  // with a failed selection.
  if (!selection.failed && (!count || *count > limits::exactValueUTF16Threshold)) {
    return withElement(readBoundedContext(*element, selection.location, selection.length, count), focused);
  }

  // The small-field path.
  std::u16string value = AccessibilityReads::string(*element, "AXValue").value_or(u"");
  // A caret at 0 in a blank rich-text editor means the value is placeholder text, so it is treated
  // as empty.
  if (selection.location == 0 && selection.length == 0 && !value.empty() && isBlankEditorPlaceholder(*element)) {
    value.clear();
  }
  // A count that was missing or too small let a large value through, so its own size is used as
  // the count for a bounded read.
  if (value.size() > static_cast<std::size_t>(limits::exactValueUTF16Threshold)) {
    // The count was too small for the value: it is still read only in
    // windows, bounded by its real length.
    return withElement(readBoundedContext(*element, selection.location, selection.length,
                                          static_cast<std::int64_t>(value.size())),
                       focused);
  }
  Split split = splitValue(value, selection.location, selection.length);
  TextFieldInfo::Fields fields;
  // The cursor is clamped to the value; after a failed selection read the location is 0, so the
  // whole value ends up in the after part.
  fields.cursorPosition = std::min(selection.location, static_cast<std::int64_t>(value.size()));
  fields.readMethod = "range";
  // Mapping is tried only with a real selection, and when it succeeds its split and cursor replace
  // the plain ones.
  if (!selection.failed) {
    if (auto mapped =
            CursorContextAlignment::mapSelectionOntoValue(*element, value, selection.location, selection.length)) {
      split = Split{std::move(mapped->before), std::move(mapped->selected), std::move(mapped->after)};
      fields.cursorPosition = mapped->cursor;
      fields.readMethod = "mappedRange";
    }
  }
  fields.text = hostText(value);
  fields.textBeforeCursor = hostText(split.before);
  fields.selectedText = hostText(split.selected);
  fields.textAfterCursor = hostText(split.after);
  fields.totalCharacterCount = count.value_or(-1);
  return withElement(std::move(fields), focused);
}

// Returns bounded windows around the selection: up to sideUTF16Units before and after it, with the
// selection itself whole or cut at both ends.
TextFieldInfo::Fields FocusedFieldReader::readBoundedContext(const ax::UIElement& element, std::int64_t location,
                                                             std::int64_t length, std::optional<std::int64_t> count) {
  // The location is clamped to at least 0, the end is added with saturation, and both are capped
  // at the count. For example, location 10, length 5 and count 12 give location 10, end 12 and
  // length 2.
  location = std::max<std::int64_t>(location, 0);
  std::int64_t end = saturating::add(location, std::max<std::int64_t>(length, 0));
  if (count) {
    location = std::min(location, *count);
    end = std::min(end, *count);
  }
  length = end - location;

  // The before window ends exactly at the location; its start is sideUTF16Units earlier, computed
  // with saturating subtraction.
  const std::int64_t beforeStart = saturating::subtract(location, limits::sideUTF16Units);
  std::optional<std::u16string> before =
      CursorContextAlignment::stringForRange(element, beforeStart, location - beforeStart);

  bool truncated = false;
  std::optional<std::u16string> selected;
  // An empty selection gives an empty string without any read, which the fallback checks below
  // treat differently from a failed read.
  if (length < 1) {
    selected = std::u16string();
  } else if (length > limits::selectionUTF16Units) {
    const std::int64_t half = limits::selectionUTF16Units / 2;
    auto head = CursorContextAlignment::stringForRange(element, location, half);
    auto tail = CursorContextAlignment::stringForRange(element, end - half, half);
    if (head || tail) {
      selected = head.value_or(u"") + std::u16string(kOmissionMarker) + tail.value_or(u"");
    }
    truncated = true;
  } else {
    selected = CursorContextAlignment::stringForRange(element, location, length);
  }

  std::optional<std::u16string> after;
  // With no count, the full side window is requested; with a count, the window is cut to what
  // remains, and an end at or past the count gives an empty after part without a read.
  if (!count) {
    after = CursorContextAlignment::stringForRange(element, end, limits::sideUTF16Units);
  } else if (*count - end < 1) {
    after = std::u16string();
  } else {
    after = CursorContextAlignment::stringForRange(element, end, std::min(*count - end, limits::sideUTF16Units));
  }

  // The fallback applies when the before part, the after part and any non-empty selection all
  // failed. For a caret, that means both sides failed. Otherwise an unread before part becomes
  // empty.
  if (length != 0 || !after) {
    if (!before && !after && (length == 0 || !selected)) return selectedTextOnly(element, location, count);
    if (!before) before = std::u16string();
  }
  // For a caret whose after part was read, line breaks at its start are moved to the before part
  // by moveLeadingBreaksToBefore; a missing before part becomes empty instead.
  if (length == 0 && after) {
    if (before) {
      auto moved = CursorContextAlignment::moveLeadingBreaksToBefore(element, std::move(*before), std::move(*after));
      before = std::move(moved.first);
      after = std::move(moved.second);
    } else {
      before = std::u16string();
    }
  }

  TextFieldInfo::Fields fields;
  fields.cursorPosition = location;
  fields.textBeforeCursor = hostText(before.value_or(u""));
  fields.selectedText = hostText(selected.value_or(u""));
  fields.textAfterCursor = hostText(after.value_or(u""));
  fields.readMethod = "boundedRange";
  fields.selectionWasTruncated = truncated;
  fields.totalCharacterCount = count.value_or(-1);
  return fields;
}

// Both ends are clamped to the value. For example, "hello" with location 3 and length 10 gives
// "hel", "lo" and "", and a negative location starts at 0.
FocusedFieldReader::Split FocusedFieldReader::splitValue(std::u16string_view value, std::int64_t location,
                                                         std::int64_t length) {
  const auto n = static_cast<std::int64_t>(value.size());
  const std::int64_t start = std::clamp<std::int64_t>(location, 0, n);
  const std::int64_t end = std::min(saturating::add(start, std::max<std::int64_t>(length, 0)), n);
  const auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
  return Split{std::u16string(value.substr(0, at(start))), std::u16string(value.substr(at(start), at(end - start))),
               std::u16string(value.substr(at(end)))};
}

bool FocusedFieldReader::isBlankEditorPlaceholder(const ax::UIElement& element) {
  // The class on the element itself decides at once; otherwise only the first three children that
  // are elements are checked, and non-element entries are skipped without being counted.
  if (AccessibilityReads::hasDOMClass(element, u"ql-blank")) return true;
  auto children = AccessibilityReads::array(element, "AXChildren");
  if (!children) return false;
  int looked = 0;
  for (const ax::Value& child : *children) {
    auto childElement = child.element();
    if (!childElement) continue;
    if (AccessibilityReads::hasDOMClass(*childElement, u"is-empty")) return true;
    if (++looked == 3) break;
  }
  return false;
}

std::optional<std::int64_t> FocusedFieldReader::numberOfCharacters(const ax::UIElement& element) {
  auto value = AccessibilityReads::value(element, "AXNumberOfCharacters");
  if (!value) return std::nullopt;
  auto count = value->integer();
  // A non-integer or negative count gives none, which callers treat as an unknown length.
  if (!count || *count < 0) return std::nullopt;
  return count;
}

}  // namespace earlink
