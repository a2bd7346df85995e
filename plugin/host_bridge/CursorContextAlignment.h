#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/accessibility/UIElement.h"

namespace earlink {

// Web editors disagree with themselves about line breaks: "AXValue" may hold
// breaks that the offsets of "AXSelectedTextRange" and the strings of
// "AXStringForRange" leave out, and a caret at the start of a line may be
// reported just before the break. This lines the Accessibility strings up
// with the value and counts, through text markers, the breaks directly before
// the caret. Blocking Accessibility calls on the focused element, made on the
// reader's queue. Indices count UTF-16 units; a line break is LF or CR, and
// CR LF is one break.
class CursorContextAlignment {
 public:
  struct MappedSelection {
    std::u16string before;
    std::u16string selected;
    std::u16string after;
    std::int64_t cursor = 0;
    bool operator==(const MappedSelection&) const = default;
  };

  static constexpr int kLineBoundaryLimit = 8;
  static constexpr std::int64_t kBeforeLimit = 2048;

  static bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

  // "AXStringForRange" as a plain string (an attributed one gives its
  // string). Length 0 answers "" without asking; a negative location or
  // length, or any failure, answers none. Never more than `length` units.
  static std::optional<std::u16string> stringForRange(const platform::ax::UIElement& element, std::int64_t location,
                                                      std::int64_t length);
  // Line boundaries directly before the selection, 0 … atMost.
  static int countLineBoundariesBeforeSelection(const platform::ax::UIElement& element, int atMost);
  // Where `text` ends in `value` when matched from `start`, skipping breaks
  // that only the value holds; none when it does not match.
  static std::optional<std::size_t> alignAccessibilityText(std::u16string_view text, std::u16string_view value,
                                                           std::size_t start);
  static std::size_t advanceCursorOverLineBreaks(const platform::ax::UIElement& element, std::u16string_view value,
                                                 std::size_t index);
  // The split of `value` at the reported selection lined up with it; none
  // when the strings do not match or the report already fits.
  static std::optional<MappedSelection> mapSelectionOntoValue(const platform::ax::UIElement& element,
                                                              std::u16string_view value, std::int64_t location,
                                                              std::int64_t length);
  // LF, CR LF or a lone CR, one entry per break, up to the first other scalar.
  static std::vector<std::u16string> leadingLineBreaks(std::u16string_view text);
  // For a caret: breaks that start `after` but lie before the caret go to the
  // end of `before`, which keeps its last 2048 units.
  static std::pair<std::u16string, std::u16string> moveLeadingBreaksToBefore(const platform::ax::UIElement& element,
                                                                            std::u16string before,
                                                                            std::u16string after);
};

}  // namespace earlink
