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
};

}  // namespace earlink
