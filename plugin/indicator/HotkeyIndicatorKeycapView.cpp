/*
 * Draws one keycap. forModifier or make supply an attributed text and an optional symbol;
 * intrinsicContentSize sizes the cap from contentWidth, and drawRect fills and strokes a rounded
 * rectangle, then draws symbol and text centred together in it. contentWidth is the shared
 * measure, so layout and drawing agree on the content's width.
 */
#include "plugin/indicator/HotkeyIndicatorKeycapView.h"

#include <algorithm>
#include <cmath>

#include "platform/quartz/GraphicsContext.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;

const std::shared_ptr<rt::Class>& HotkeyIndicatorKeycapView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorKeycapView",
      .superclass = platform::View::runtimeClass(),
      // Made only with its text.
      .init = {},
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorKeycapView> HotkeyIndicatorKeycapView::make(platform::AttributedString text,
                                                                           std::shared_ptr<platform::Image> symbol) {
  return std::make_shared<HotkeyIndicatorKeycapView>(Key(), std::move(text), std::move(symbol));
}

HotkeyIndicatorKeycapView::HotkeyIndicatorKeycapView(Key, platform::AttributedString text,
                                                     std::shared_ptr<platform::Image> symbol)
    : View(runtimeClass(), platform::Rect{}), text_(std::move(text)), symbol_(std::move(symbol)) {}

platform::AttributedString HotkeyIndicatorKeycapView::keycapText(const std::string& text) {
  return platform::AttributedString(
      text, platform::TextAttributes{.font = platform::Font::systemFont(11, platform::FontWeight::Medium),
                                     .foregroundColor = kTextColor});
}

std::shared_ptr<HotkeyIndicatorKeycapView> HotkeyIndicatorKeycapView::forModifier(HotkeyModifierKind kind) {
  switch (kind) {
    case HotkeyModifierKind::control:
      // Each of these modifiers is a UTF-8 sign with no symbol.
      return make(keycapText("\xE2\x8C\x83"), nullptr);
    case HotkeyModifierKind::option:
      return make(keycapText("\xE2\x8C\xA5"), nullptr);
    case HotkeyModifierKind::command:
      return make(keycapText("\xE2\x8C\x98"), nullptr);
    case HotkeyModifierKind::shift:
      return make(keycapText("\xE2\x87\xA7"), nullptr);
    case HotkeyModifierKind::function:
      // Falls through to the fn cap below, with a globe symbol tinted in the text colour; if the
      // system lacks the symbol, the cap shows only the text.
      break;
  }
  return make(keycapText("fn"), platform::Image::systemSymbol(
                                    "globe", platform::SymbolConfiguration{10, platform::FontWeight::Medium, {kTextColor}}));
}

CGFloat HotkeyIndicatorKeycapView::contentWidth() const {
  // Text width is rounded up and a symbol adds its width plus a 3 pt gap; e.g. text 7.3 wide with
  // a 12 wide symbol gives 8 + 12 + 3 = 23.
  return std::ceil(text_.size().width) + (symbol_ ? symbol_->size().width + 3 : 0);
}

platform::Size HotkeyIndicatorKeycapView::intrinsicContentSize() const {
  // Adds 6 pt padding on each side with a floor of 22: content 23 gives 35, content 8 gives 22.
  return platform::Size{std::max<CGFloat>(contentWidth() + 12, 22), 20};
}

void HotkeyIndicatorKeycapView::drawRect(const platform::Rect&) {
  platform::GraphicsContext* context = platform::GraphicsContext::current();
  if (!context) return;
  const platform::Rect b = bounds();
  // Inset by half the 1 pt line so the stroke stays inside the bounds.
  const platform::Path cap = platform::Path::roundedRect(b.insetBy(0.5, 0.5), 5, 5);
  context->setFillColor(kFill);
  context->fillPath(cap);
  context->setStrokeColor(kBorder);
  context->setLineWidth(1);
  context->strokePath(cap);

  const platform::Size textSize = text_.size();
  CGFloat x;
  if (symbol_) {
    const platform::Size s = symbol_->size();
    // Centres symbol, gap and text as one block; the text then starts right after the symbol and
    // gap.
    const CGFloat symbolX = (b.width() - contentWidth()) * 0.5;
    symbol_->drawInRect(platform::Rect::make(symbolX, (b.height() - s.height) * 0.5, s.width, s.height));
    x = symbolX + s.width + 3;
  } else {
    // Without a symbol the rounded-up text width alone is centred.
    x = (b.width() - std::ceil(textSize.width)) * 0.5;
  }
  // The text is centred vertically whether or not a symbol is present.
  const CGFloat y = (b.height() - textSize.height) * 0.5;
  context->setFillColor(kTextColor);
  context->drawText(text_.string(), platform::Point{x, y}, platform::Rect::make(x, y, textSize.width, textSize.height));
}

}  // namespace earlink
