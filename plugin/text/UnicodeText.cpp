/*
 * Implements the text helpers with ICU, converting between standard UTF-8 and UTF-16 strings and
 * icu::UnicodeString, and using a root-locale character break iterator to count and cut grapheme
 * clusters. The helpers that walk boundaries wrap the caller's buffer in a read-only alias instead
 * of copying it, so the alias must outlive the iterator. When ICU cannot create an iterator, each
 * helper falls back to code points or code units, and the cutting helpers still avoid splitting a
 * surrogate pair.
 */
#include "plugin/text/UnicodeText.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace earlink {

std::u16string UnicodeText::toUTF16(std::string_view utf8) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The buffer belongs to the local UnicodeString, so its units are copied into the result before
  // that string is destroyed.
  return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()), static_cast<std::size_t>(unicode.length()));
}

std::string UnicodeText::toUTF8(std::u16string_view utf16) {
  icu::UnicodeString unicode(reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()));
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

namespace {

// A character break iterator over `text`, which must outlive it; none when
// ICU cannot make one.
std::unique_ptr<icu::BreakIterator> characterBreaks(std::u16string_view text, icu::UnicodeString& alias) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) return nullptr;
  // A read-only alias over the caller's units, not a copy; the caller's text and `alias` must stay
  // alive while the iterator is used.
  alias.setTo(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  iterator->setText(alias);
  return iterator;
}

}  // namespace

std::size_t UnicodeText::characterCount(std::u16string_view text) {
  // Returns early, so an empty string never creates an iterator.
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  // The fallback counts code points, so "e" followed by a combining accent counts 2 instead of 1.
  if (U_FAILURE(status) || !iterator) return static_cast<std::size_t>(unicode.countChar32());
  iterator->setText(unicode);
  std::size_t count = 0;
  // next() yields each boundary after the start, one per cluster; for "a" plus a skin-toned
  // thumbs-up (5 units) the boundaries are 1 and 5, giving 2.
  for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) ++count;
  return count;
}

// Ill-formed UTF-8 becomes U+FFFD first, each counting as a character.
std::size_t UnicodeText::characterCount(std::string_view utf8) { return characterCount(toUTF16(utf8)); }

bool UnicodeText::isWhitespaceOrNewline(char32_t scalar) {
  return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::u16string UnicodeText::trimWhitespaceAndNewlines(std::u16string_view text) {
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    UChar32 scalar;
    int32_t next = start;
    // Reads one code point, stepping over a whole surrogate pair; an unpaired surrogate is not
    // white space, so trimming stops there.
    U16_NEXT(units, next, length, scalar);
    if (!isWhitespaceOrNewline(static_cast<char32_t>(scalar))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    UChar32 scalar;
    int32_t previous = end;
    // Steps back without going below `start`, so the two scans never cross. For "  ab \n" start is
    // 2 and end 4, giving "ab"; all white space gives an empty string.
    U16_PREV(units, start, previous, scalar);
    if (!isWhitespaceOrNewline(static_cast<char32_t>(scalar))) break;
    end = previous;
  }
  return std::u16string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool UnicodeText::hasMoreCharactersThan(std::u16string_view text, std::size_t limit) {
  // A character is at least one unit.
  if (text.size() <= limit) return false;
  icu::UnicodeString alias;
  auto iterator = characterBreaks(text, alias);
  // Without an iterator the unit count, already above the limit, decides.
  if (!iterator) return true;
  std::size_t count = 0;
  for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
    // Stops at the first boundary past the limit instead of counting the whole text.
    if (++count > limit) return true;
  }
  return false;
}

std::size_t UnicodeText::prefixLength(std::u16string_view text, std::size_t maxCharacters, std::size_t maxUnits) {
  // An empty text or a zero limit gives an empty prefix.
  if (text.empty() || maxCharacters == 0 || maxUnits == 0) return 0;
  std::size_t end = 0;
  icu::UnicodeString alias;
  if (auto iterator = characterBreaks(text, alias)) {
    std::size_t count = 0;
    for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE && count < maxCharacters;
         boundary = iterator->next()) {
      // For "ab" plus a 4-unit emoji, with maxCharacters 3 and maxUnits 4, the boundaries are 1, 2
      // and 6; 6 exceeds 4, so the prefix is 2 units.
      if (static_cast<std::size_t>(boundary) > maxUnits) break;
      end = static_cast<std::size_t>(boundary);
      ++count;
    }
    // Zero here means the first cluster alone exceeds maxUnits, and the code falls back to a
    // code-point cut.
    if (end > 0) return end;
  }
  end = std::min(text.size(), maxUnits);
  // Cuts at maxUnits and backs off one unit when the cut would land between a lead and a trail
  // surrogate.
  if (end < text.size() && U16_IS_TRAIL(text[end]) && U16_IS_LEAD(text[end - 1])) --end;
  return end;
}

std::u16string_view UnicodeText::dropLeadingCharactersToFit(std::u16string_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  // The fewest leading units that must go.
  const std::size_t least = text.size() - maxUnits;
  icu::UnicodeString alias;
  auto iterator = characterBreaks(text, alias);
  std::size_t start = least;
  if (iterator) {
    // The first boundary after least − 1, that is at or after `least`. For a 2-unit emoji followed
    // by "ab" and maxUnits 3, least is 1 and the boundary is 2, so only "ab" remains.
    const int32_t boundary = iterator->following(static_cast<int32_t>(least) - 1);
    // No later boundary means the whole text is dropped.
    start = boundary == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(boundary);
  } else if (U16_IS_TRAIL(text[start]) && U16_IS_LEAD(text[start - 1])) {
    ++start;
  }
  // The result points into the caller's text and is valid only as long as that text is.
  return text.substr(start);
}

}  // namespace earlink
