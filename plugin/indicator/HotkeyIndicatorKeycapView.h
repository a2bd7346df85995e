#pragma once

#include <memory>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"
#include "plugin/hotkey/HotkeyModifier.h"

namespace earlink {

// One key of the resting tooltip: a light rounded cap with its text and an
// optional symbol before it. Made only through make(text, symbol).
class HotkeyIndicatorKeycapView final : public platform::View {
 public:
  static constexpr platform::Color kFill = platform::Color::sRGB(241 / 255.0, 239 / 255.0, 236 / 255.0, 1);
  static constexpr platform::Color kBorder = platform::Color::sRGB(193 / 255.0, 185 / 255.0, 169 / 255.0, 1);
  static constexpr platform::Color kTextColor = platform::Color::sRGB(116 / 255.0, 115 / 255.0, 114 / 255.0, 1);

  // The runtime class "HotkeyIndicatorKeycapView", a subclass of "NSView"
  // without a plain initialiser.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorKeycapView> make(platform::AttributedString text,
                                                         std::shared_ptr<platform::Image> symbol);
  // The keycap text in its style.
  static platform::AttributedString keycapText(const std::string& text);
  // The cap of a modifier: its sign, or "fn" with the globe symbol when the
  // system has it.
  static std::shared_ptr<HotkeyIndicatorKeycapView> forModifier(HotkeyModifierKind kind);

  const platform::AttributedString& text() const { return text_; }
  const std::shared_ptr<platform::Image>& symbol() const { return symbol_; }

  // At least 22 wide, always 20 high.
  platform::Size intrinsicContentSize() const override;
  void drawRect(const platform::Rect& dirtyRect) override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorKeycapView;
  };
  HotkeyIndicatorKeycapView(Key, platform::AttributedString text, std::shared_ptr<platform::Image> symbol);

 private:
  platform::CGFloat contentWidth() const;

  const platform::AttributedString text_;
  const std::shared_ptr<platform::Image> symbol_;
};

}  // namespace earlink
