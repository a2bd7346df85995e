/*
 * Reconciles a field's "AXValue" with the offsets and strings that web editors report through
 * "AXStringForRange" and text markers, which may leave line breaks out. mapSelectionOntoValue()
 * drives the work. It reads the text before and inside the reported selection and aligns each
 * against the value with alignAccessibilityText(). When the aligned caret lands on a break, it
 * asks advanceCursorOverLineBreaks(), which relies on a count of line boundaries found by walking
 * text markers backwards from the selection. moveLeadingBreaksToBefore() uses the same count to
 * shift breaks from the after-caret text to the before-caret text. Accessibility failures end in
 * none or zero, never in an error.
 */
#include "plugin/host_bridge/CursorContextAlignment.h"

#include <algorithm>

#include "plugin/host_bridge/SaturatingArithmetic.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace ax = platform::ax;

namespace {

std::optional<ax::Value> copyParameterized(const ax::UIElement& element, std::string_view attribute,
                                       const ax::Value& parameter) {
  ax::Value value;
  if (element.copyParameterizedAttributeValue(attribute, parameter, value) != ax::Error::Success) return std::nullopt;
  return value;
}

// "AXLineForTextMarker"; 0 when missing, which no real line is.
std::int64_t markerLineNumber(const ax::UIElement& element, const ax::Value& marker) {
  auto line = copyParameterized(element, "AXLineForTextMarker", marker);
  // An answer that is not an integer also reads as 0.
  return line ? line->integer().value_or(0) : 0;
}

}  // namespace

std::optional<std::u16string> CursorContextAlignment::stringForRange(const ax::UIElement& element,
                                                                     std::int64_t location, std::int64_t length) {
  if (length == 0) return std::u16string();
  if (length < 0 || location < 0) return std::nullopt;
  // The end must still be a position.
  length = std::min(length, saturating::kMax - location);
  auto value = copyParameterized(element, "AXStringForRange", ax::Value(ax::Range{location, length}));
  if (!value) return std::nullopt;
  std::u16string text;
  if (const std::u16string* plain = value->string()) {
    text = *plain;
  } else if (const ax::AttributedString* attributed = value->attributedString()) {
    text = attributed->string;
  } else {
    return std::nullopt;
  }
  // An application that answers more than was asked does not get it through.
  if (static_cast<std::uint64_t>(text.size()) > static_cast<std::uint64_t>(length)) {
    text.resize(static_cast<std::size_t>(length));
  }
  return text;
}

int CursorContextAlignment::countLineBoundariesBeforeSelection(const ax::UIElement& element, int atMost) {
  ax::Value selection;
  if (element.copyAttributeValue("AXSelectedTextMarkerRange", selection) != ax::Error::Success) return 0;
  auto range = selection.textMarkerRange();
  if (!range) return 0;
  ax::Value current(range->start);
  if (atMost <= 0) return 0;
  int count = 0;
  // Each step moves one marker back from the selection start. The step counts as a boundary only
  // if the new marker lies on a different line; an equal line number means the caret is mid-line,
  // and the count stops.
  while (count < atMost) {
    auto previous = copyParameterized(element, "AXPreviousTextMarkerForTextMarker", current);
    if (!previous || !previous->textMarker()) break;
    const std::int64_t currentLine = markerLineNumber(element, current);
    const std::int64_t previousLine = markerLineNumber(element, *previous);
    if (currentLine > 0 && previousLine > 0) {
      if (currentLine == previousLine) break;
    } else {
      // Without usable line numbers, a change of owning element stands in for a new line. An
      // unknown owner, or the same owner, stops the count.
      auto currentOwner = copyParameterized(element, "AXUIElementForTextMarker", current);
      auto previousOwner = copyParameterized(element, "AXUIElementForTextMarker", *previous);
      auto x = currentOwner ? currentOwner->element() : nullptr;
      auto y = previousOwner ? previousOwner->element() : nullptr;
      if (!x || !y || ax::UIElement::isEqual(x, y)) break;
    }
    ++count;
    current = std::move(*previous);
  }
  return count;
}

std::optional<std::size_t> CursorContextAlignment::alignAccessibilityText(std::u16string_view text,
                                                                          std::u16string_view value,
                                                                          std::size_t start) {
  // Empty text matches at `start` without looking at `value`.
  if (text.empty()) return start;
  std::size_t i = start;
  std::size_t j = 0;
  while (j < text.size()) {
    if (i >= value.size()) return std::nullopt;
    if (value[i] == text[j]) {
      ++i;
      ++j;
    } else if (isLineBreak(value[i])) {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return i;
}

std::size_t CursorContextAlignment::advanceCursorOverLineBreaks(const ax::UIElement& element,
                                                               std::u16string_view value, std::size_t index) {
  const bool onlyBreaksFollow =
      std::all_of(value.begin() + static_cast<std::ptrdiff_t>(std::min(index, value.size())), value.end(), isLineBreak);
  // An element that reads its whole value through ranges reports its caret
  // faithfully.
  if (!onlyBreaksFollow && stringForRange(element, 0, static_cast<std::int64_t>(value.size()))) return index;
  int remaining = countLineBoundariesBeforeSelection(element, kLineBoundaryLimit);
  while (remaining > 0 && index < value.size() && isLineBreak(value[index])) {
    const bool crlf = value[index] == u'\r' && index + 1 < value.size() && value[index + 1] == u'\n';
    // CR LF is one boundary but two units.
    index += crlf ? 2 : 1;
    --remaining;
  }
  return index;
}

std::optional<CursorContextAlignment::MappedSelection> CursorContextAlignment::mapSelectionOntoValue(
    const ax::UIElement& element, std::u16string_view value, std::int64_t location, std::int64_t length) {
  if (value.empty() || location < 0 || length < 0) return std::nullopt;
  // Offsets that leave breaks out never exceed the value's length.
  const auto size = static_cast<std::int64_t>(value.size());
  location = std::min(location, size);
  // After these clamps, location + length stays within the value's size.
  length = std::min(length, size - location);
  auto beforeAX = stringForRange(element, 0, location);
  if (!beforeAX) return std::nullopt;
  auto selectedAX = stringForRange(element, location, length);
  if (!selectedAX) return std::nullopt;
  auto e = alignAccessibilityText(*beforeAX, value, 0);
  if (!e) return std::nullopt;
  // `e` is where the text before the selection ends in `value`, which is the selection start. `d`
  // is where the selected text ends.
  auto d = alignAccessibilityText(*selectedAX, value, *e);
  if (!d) return std::nullopt;
  std::size_t start = *e;
  std::size_t end = *d;
  const bool selectionStartsWithBreak = !selectedAX->empty() && isLineBreak(selectedAX->front());
  // A selection that itself begins with a break leaves the start alone. Example: value "a\nb" with
  // caret 1 and one boundary counted moves start to 2, giving "a\n", "" and "b".
  if (!selectionStartsWithBreak && start < value.size() && isLineBreak(value[start])) {
    start = advanceCursorOverLineBreaks(element, value, start);
    // Keeps the end from falling before a start that was moved forward.
    end = std::max(end, start);
  }
  if (static_cast<std::int64_t>(start) == location && static_cast<std::int64_t>(end) == location + length) {
    // Unchanged offsets mean the report already fits the value, so none tells the caller to keep
    // it.
    return std::nullopt;
  }
  return MappedSelection{std::u16string(value.substr(0, start)), std::u16string(value.substr(start, end - start)),
                         std::u16string(value.substr(end)), static_cast<std::int64_t>(start)};
}

std::vector<std::u16string> CursorContextAlignment::leadingLineBreaks(std::u16string_view text) {
  std::vector<std::u16string> breaks;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\n') {
      breaks.emplace_back(u"\n");
      i += 1;
    } else if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      breaks.emplace_back(u"\r\n");
      i += 2;
    } else if (text[i] == u'\r') {
      breaks.emplace_back(u"\r");
      i += 1;
    } else {
      // Stops at the first unit that is not a break; a CR followed by LF was taken whole above.
      break;
    }
  }
  return breaks;
}

std::pair<std::u16string, std::u16string> CursorContextAlignment::moveLeadingBreaksToBefore(
    const ax::UIElement& element, std::u16string before, std::u16string after) {
  const std::vector<std::u16string> breaks = leadingLineBreaks(after);
  if (breaks.empty()) return {std::move(before), std::move(after)};
  const int boundaries = countLineBoundariesBeforeSelection(element, kLineBoundaryLimit);
  if (boundaries < 1) return {std::move(before), std::move(after)};
  std::u16string joined;
  // No more breaks move than boundaries were counted. Example: `after` "\n\nx" with one boundary
  // moves one "\n", leaving "\nx".
  const std::size_t taken = std::min(static_cast<std::size_t>(boundaries), breaks.size());
  for (std::size_t i = 0; i < taken; ++i) joined += breaks[i];
  before += joined;
  // Trimming drops from the front, so the breaks just added at the end survive.
  before = std::u16string(UnicodeText::dropLeadingCharactersToFit(before, static_cast<std::size_t>(kBeforeLimit)));
  // Each break is one character (CR LF included) and `after` starts with
  // them, so dropping their units drops exactly that many characters.
  after.erase(0, joined.size());
  return {std::move(before), std::move(after)};
}

}  // namespace earlink
