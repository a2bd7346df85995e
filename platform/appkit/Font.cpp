/*
 * Implements the deterministic font metric and a process-wide registry of installed font names and
 * weights, whose mutex guards each lookup and change. A width decodes UTF-8 to code points, gives
 * each an advance fraction by its class, and scales that by point size and weight. The UTF-8
 * coders only shift bits and do not reject malformed input.
 */
#include "platform/appkit/Font.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct InstalledFonts {
  std::mutex lock;
  std::map<std::string, CGFloat> weights;
};

InstalledFonts& installedFonts() {
  static InstalledFonts shared;
  return shared;
}

// Order matters: space comes before the non-ASCII test, and non-ASCII comes before the narrow set.
// For example, 'W' takes 0.65 as a capital, while 'w' takes 0.85.
CGFloat advanceFraction(char32_t c) {
  if (c == U' ') return 0.28;
  if (c > 0x7f) return 0.8;
  if (std::u32string_view(U"iljtf.,:;'!|").find(c) != std::u32string_view::npos) return 0.3;
  if (c == U'm' || c == U'w') return 0.85;
  if (c >= U'A' && c <= U'Z') return 0.65;
  if (c >= U'0' && c <= U'9') return 0.55;
  return 0.5;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the continuation count: 0xf0 and above three, 0xe0 two, 0xc0 one; every
    // other byte, stray continuation bytes included, takes none and passes through as its own
    // value.
    int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0f : extra == 1 ? b & 0x1f : b;
    // When the sequence's last byte would lie past the end, the lead byte is emitted alone; a
    // trailing 0xc3 decodes to 0xc3.
    if (extra && i + extra >= text.size()) {
      extra = 0;
      c = b;
    }
    // Only each continuation byte's low six bits are used; for example, 0xc3 0xa9 gives (0x03 <<
    // 6) | 0x29 = 0xe9.
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

std::string encodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    // The code point's range picks one to four bytes; for example, 0xe9 becomes 0xc3 0xa9.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

Font Font::systemFont(CGFloat size, CGFloat weight) { return Font{".SystemFont", size, weight}; }

// A size of 0 or below gives 14 pt.
Font Font::menuFont(CGFloat size) { return Font{".MenuFont", size > 0 ? size : kDefaultMenuFontSize, FontWeight::Regular}; }

std::optional<Font> Font::named(const std::string& name, CGFloat size) {
  auto& fonts = installedFonts();
  std::lock_guard guard(fonts.lock);
  auto it = fonts.weights.find(name);
  // Unregistered names give nothing; the system and menu fonts never go through this registry.
  if (it == fonts.weights.end()) return std::nullopt;
  return Font{name, size, it->second};
}

void Font::installForTesting(const std::string& name, CGFloat weight) {
  auto& fonts = installedFonts();
  std::lock_guard guard(fonts.lock);
  fonts.weights[name] = weight;
}

void Font::resetInstalledForTesting() {
  auto& fonts = installedFonts();
  std::lock_guard guard(fonts.lock);
  fonts.weights.clear();
}

CGFloat Font::widthOf(std::string_view text, CGFloat kern) const {
  CGFloat width = 0;
  // Bold (0.4) widens by 1.04; "a" at 10 pt bold with kern 1 is 0.5 × 10 × 1.04 + 1 = 6.2, and
  // kern follows the last character too.
  for (char32_t c : decodeUtf8(text)) width += advanceFraction(c) * pointSize * (1 + weight * 0.1) + kern;
  return width;
}

}  // namespace platform
