#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace earlink {

// Text helpers over ICU: Accessibility speaks UTF-16, the host UTF-8, and
// users count characters as grapheme clusters.
class UnicodeText {
 public:
  // Ill-formed input is replaced by U+FFFD.
  static std::u16string toUTF16(std::string_view utf8);
  static std::string toUTF8(std::u16string_view utf16);

  // User-perceived characters (extended grapheme clusters).
  static std::size_t characterCount(std::u16string_view text);
  static std::size_t characterCount(std::string_view utf8);

  // Unicode white space and line breaks (Z categories, tab, LF, VT, FF, CR,
  // NEL and the line and paragraph separators).
  static bool isWhitespaceOrNewline(char32_t scalar);
  static std::u16string trimWhitespaceAndNewlines(std::u16string_view text);

  // Whether `text` has more than `limit` characters; counts no further.
  static bool hasMoreCharactersThan(std::u16string_view text, std::size_t limit);
  // The length in units of the longest prefix of at most `maxCharacters`
  // characters and at most `maxUnits` units that ends between characters.
  // When even the first character is longer than `maxUnits` (a letter with
  // thousands of combining marks), the prefix ends at the last whole code
  // point instead, so it never splits a surrogate pair and is never empty
  // for lack of a character boundary.
  static std::size_t prefixLength(std::u16string_view text, std::size_t maxCharacters, std::size_t maxUnits);
  // Drops whole characters from the start until at most `maxUnits` units remain.
  static std::u16string_view dropLeadingCharactersToFit(std::u16string_view text, std::size_t maxUnits);
};

}  // namespace earlink
