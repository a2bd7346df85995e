/*
 * Builds the round glass face of a cancel or stop control and keeps it sized to its bounds. make
 * constructs through the private Key and then calls build, which sets up the glass, tint layer,
 * gradient border and icon once; layout then resizes all of them on every pass. The stop face is
 * tinted navy with a cyan touch in its border, the cancel face a faint white.
 */
#include "plugin/indicator/HotkeyIndicatorLockedControlView.h"

#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::Color;

const std::shared_ptr<rt::Class>& HotkeyIndicatorLockedControlView::runtimeClass() {
  // Registered once, on the first call, and shared by every instance.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorLockedControlView",
      .superclass = platform::VisualEffectView::runtimeClass(),
      // Made only with its kind.
      .init = {},
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorLockedControlView> HotkeyIndicatorLockedControlView::make(bool isStop) {
  // Key can only be made inside the class, so only make constructs one, and build runs right after
  // shared ownership exists.
  auto control = std::make_shared<HotkeyIndicatorLockedControlView>(Key(), isStop);
  control->build();
  return control;
}

HotkeyIndicatorLockedControlView::HotkeyIndicatorLockedControlView(Key, bool isStop)
    : VisualEffectView(runtimeClass(), platform::Rect{}),
      isStop_(isStop),
      contentView_(platform::View::make()),
      glassMask_(platform::ShapeLayer::make()),
      tintLayer_(platform::Layer::make()),
      borderGradient_(platform::GradientLayer::make()),
      borderMask_(platform::ShapeLayer::make()),
      iconView_(platform::ImageView::make()) {}

// The view tree needs the object to be owned already.
void HotkeyIndicatorLockedControlView::build() {
  indicator_style::setUpGlass(*this, platform::VisualEffectBlendingMode::WithinWindow, glassMask_, contentView_);

  contentView_->setWantsLayer(true);
  tintLayer_->setBackgroundColor(isStop_ ? indicator_style::kAccentNavy.withAlpha(0.95) : Color::white(1, 0.08));
  tintLayer_->disableActions({"bounds", "cornerRadius", "position"});
  contentView_->layer()->addSublayer(tintLayer_);

  borderGradient_->setColors(isStop_ ? std::vector<Color>{Color::white(1, 0.5), Color::white(1, 0.17),
                                                          indicator_style::kAccentCyan.withAlpha(0.22),
                                                          Color::white(1, 0.3)}
                                    : indicator_style::glassBorderColors(2));
  borderGradient_->setLocations(indicator_style::kGlassBorderLocations);
  borderGradient_->setStartPoint(platform::Point{0, 0});
  borderGradient_->setEndPoint(platform::Point{1, 1});
  borderGradient_->setMask(borderMask_);
  contentView_->layer()->addSublayer(borderGradient_);

  // A missing image leaves the icon view empty; template mode lets the tint colour set below
  // colour the image.
  if (auto icon = platform::Image::named(isStop_ ? "Stop" : "CancelX")) {
    icon->setTemplate(true);
    iconView_->setImage(icon);
  }
  iconView_->setContentTintColor(Color::white(1, 0.96));
  iconView_->setImageScaling(platform::ImageScaling::ProportionallyDown);
  contentView_->addSubview(iconView_);
}

void HotkeyIndicatorLockedControlView::layout() {
  VisualEffectView::layout();
  // Frame and path changes in this pass take effect at once instead of animating implicitly.
  platform::ActionsDisabledScope quiet;
  const platform::Rect b = bounds();
  // Half the height rounds the ends fully, so a square control becomes a circle.
  const platform::CGFloat r = b.height() * 0.5;
  contentView_->setFrame(b);
  tintLayer_->setFrame(b);
  tintLayer_->setCornerRadius(r);
  borderGradient_->setFrame(b);
  iconView_->setFrame(b.insetBy(7, 7));
  glassMask_->setFrame(b);
  glassMask_->setPath(platform::Path::roundedRect(b, r, r));
  // maskRadius_ starts at -1, so the first pass always builds the mask image; later passes rebuild
  // it only when the radius changes.
  if (maskRadius_ != r) {
    maskRadius_ = r;
    setMaskImage(indicator_style::roundedMaskImage(r));
  }
  const platform::Rect ring = borderGradient_->bounds();
  borderMask_->setFrame(ring);
  // Insetting by 0.4, half the 0.8 line width, keeps the stroke inside the ring's bounds.
  borderMask_->setPath(platform::Path::ellipse(ring.insetBy(0.4, 0.4)));
  borderMask_->setFillColor(Color::clear());
  borderMask_->setStrokeColor(Color::white(1, 1));
  borderMask_->setLineWidth(0.8);
}

}  // namespace earlink
