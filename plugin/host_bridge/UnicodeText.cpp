#include "plugin/host_bridge/UnicodeText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace earlink {

std::u16string UnicodeText::toUTF16(std::string_view utf8) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()), static_cast<std::size_t>(unicode.length()));
}

std::string UnicodeText::toUTF8(std::u16string_view utf16) {
  icu::UnicodeString unicode(reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()));
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::size_t UnicodeText::characterCount(std::u16string_view text) {
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  if (U_FAILURE(status) || !iterator) return static_cast<std::size_t>(unicode.countChar32());
  iterator->setText(unicode);
  std::size_t count = 0;
  for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) ++count;
  return count;
}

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
    U16_NEXT(units, next, length, scalar);
    if (!isWhitespaceOrNewline(static_cast<char32_t>(scalar))) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    UChar32 scalar;
    int32_t previous = end;
    U16_PREV(units, start, previous, scalar);
    if (!isWhitespaceOrNewline(static_cast<char32_t>(scalar))) break;
    end = previous;
  }
  return std::u16string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace earlink
