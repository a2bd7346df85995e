/*
 * Implements the tooltip capsule. The constructor only makes the row and the layers; make() then
 * calls build() to set up the glass, a dark overlay and a gradient border masked to a thin stroke.
 * setHotkey replaces the row's words and keycaps, resizes the view to fit and lays it out at once,
 * and layout() fits the overlay, masks and border to the bounds as a capsule whose radius is half
 * the height.
 */
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/TextField.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorKeycapView.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Color;
using platform::Rect;

const std::shared_ptr<rt::Class>& HotkeyIndicatorTooltipView::runtimeClass() {
  // Registered once; the init block goes through make(), so runtime-created tooltips are built
  // too.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorTooltipView",
      .superclass = platform::VisualEffectView::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorTooltipView::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorTooltipView> HotkeyIndicatorTooltipView::make(const Rect& frame) {
  auto tooltip = std::make_shared<HotkeyIndicatorTooltipView>(Key(), frame);
  tooltip->build();
  return tooltip;
}

HotkeyIndicatorTooltipView::HotkeyIndicatorTooltipView(Key, const Rect& frame)
    : VisualEffectView(runtimeClass(), frame),
      row_(platform::StackView::make()),
      glassMask_(platform::ShapeLayer::make()),
      darkOverlay_(platform::Layer::make()),
      borderGradient_(platform::GradientLayer::make()),
      borderMask_(platform::ShapeLayer::make()) {}

// The view tree needs the object to be owned already.
void HotkeyIndicatorTooltipView::build() {
  indicator_style::setUpGlass(*this, platform::VisualEffectBlendingMode::BehindWindow, glassMask_);
  darkOverlay_->setBackgroundColor(indicator_style::kShade016);
  layer()->addSublayer(darkOverlay_);
  borderGradient_->setColors(indicator_style::glassBorderColors(2));
  borderGradient_->setLocations(indicator_style::kGlassBorderLocations);
  borderGradient_->setStartPoint(platform::Point{0, 0});
  borderGradient_->setEndPoint(platform::Point{1, 1});
  // The border mask is only a stroked outline, set in layout, so just a 0.8-point ring of the
  // gradient shows.
  borderGradient_->setMask(borderMask_);
  layer()->addSublayer(borderGradient_);
  row_->setSpacing(5);
  addSubview(row_);
}

void HotkeyIndicatorTooltipView::addWord(const std::string& word) {
  auto label = platform::TextField::labelWithString(word);
  label->setFont(platform::Font::systemFont(12, platform::FontWeight::Medium));
  label->setTextColor(Color::white(1, 0.94));
  label->setSelectable(false);
  row_->addArrangedSubview(label);
}

platform::Size HotkeyIndicatorTooltipView::setHotkey(const std::string& text,
                                                     const std::optional<std::vector<HotkeyModifier>>& modifiers,
                                                     const std::optional<std::string>& keyLabel) {
  displayedText_ = text;
  // Iterates over a copy because removing views changes the arranged list; each view is also taken
  // out of the view tree, since leaving the arranged list alone would keep it as a subview.
  for (const auto& view : std::vector<std::shared_ptr<platform::View>>(row_->arrangedSubviews())) {
    row_->removeArrangedSubview(view.get());
    view->removeFromSuperview();
  }
  std::string closing = text;
  // Keycaps appear only when modifiers are given and there is something to press: left option with
  // no key gives "Press", "left", the option cap, "to dictate", while an empty list and no key
  // give just the text.
  if (modifiers && (keyLabel || !modifiers->empty())) {
    addWord("Press");
    for (const auto& modifier : *modifiers) {
      if (modifier.side == HotkeyModifierSide::left) addWord("left");
      if (modifier.side == HotkeyModifierSide::right) addWord("right");
      row_->addArrangedSubview(HotkeyIndicatorKeycapView::forModifier(modifier.kind));
    }
    if (keyLabel) {
      row_->addArrangedSubview(HotkeyIndicatorKeycapView::make(HotkeyIndicatorKeycapView::keycapText(*keyLabel), nullptr));
    }
    closing = "to dictate";
  }
  addWord(closing);

  // A row fitting 123.4 wide gives 124 + 22 = 146 by 28; the 22 covers the 11-point side insets
  // that layout gives the row.
  const platform::Size size{std::ceil(row_->fittingSize().width) + 22, kHeight};
  setFrame(Rect{frame().origin, size});
  setNeedsLayout(true);
  // Laying out now makes the layers match the returned size before the caller places the view.
  layoutSubtreeIfNeeded();
  return size;
}

void HotkeyIndicatorTooltipView::layout() {
  VisualEffectView::layout();
  // Frames, paths and radii below change without animation while this scope lasts.
  platform::ActionsDisabledScope quiet;
  const Rect b = bounds();
  const CGFloat radius = b.height() * 0.5;
  row_->setFrame(b.insetBy(11, 4));
  darkOverlay_->setFrame(b);
  darkOverlay_->setCornerRadius(radius);
  borderGradient_->setFrame(b);
  glassMask_->setFrame(b);
  glassMask_->setPath(platform::Path::roundedRect(b, radius, radius));
  // The mask image is made again only when the radius changes; maskRadius_ starts at -1, so the
  // first layout always makes it, and a height of 28 gives radius 14 and a 29-point image.
  if (!(maskRadius_ == radius)) {
    maskRadius_ = radius;
    setMaskImage(indicator_style::roundedMaskImage(radius));
  }
  borderMask_->setFrame(b);
  // Insetting the path by 0.4 keeps the 0.8-point stroke inside the bounds, and shrinking the
  // radius by the same amount keeps the corners concentric, never below 0.
  const CGFloat inner = std::max<CGFloat>(radius - 0.4, 0);
  borderMask_->setPath(platform::Path::roundedRect(b.insetBy(0.4, 0.4), inner, inner));
  borderMask_->setFillColor(Color::clear());
  borderMask_->setStrokeColor(Color::white(1, 1));
  borderMask_->setLineWidth(0.8);
}

}  // namespace earlink
