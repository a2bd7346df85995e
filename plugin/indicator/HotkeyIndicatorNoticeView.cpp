/*
 * Builds and sizes the glass message card: a shaded glass face with a gradient border, wrapping
 * message and detail labels, an optional action bar and an optional dismiss control whose ring
 * counts down. configure measures the texts against maximumWidth_, sets the card's frame, places
 * labels and action bar, then forces a layout; layout places everything tied to the bounds, the
 * dismiss control and the masks. startRing and pauseRing drive the ring's strokeStart from the
 * dismiss countdown.
 */
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/foundation/Clock.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Color;
using platform::Rect;

namespace {

// Matches the key the message logic removes, so both stop the same ring animation.
constexpr const char* kRingKey = "message-timeout";

// Upper case by the root locale's rules, whatever the user's language.
std::string upperCased(const std::string& text) {
  std::string out;
  // ICU upper-cases through UTF-16 with the root locale, so the title's case does not vary with
  // the user's language.
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

platform::Font actionTitleFont() {
  // Falls back to the medium 12 pt system font when the named font is not available.
  return platform::Font::named("Nitti-Medium", 12).value_or(platform::Font::systemFont(12, platform::FontWeight::Medium));
}

std::shared_ptr<platform::TextField> makeWrappingLabel(const platform::Font& font, const Color& color) {
  auto label = platform::TextField::wrappingLabelWithString("");
  label->setFont(font);
  label->setTextColor(color);
  label->setAlignment(platform::TextAlignment::Left);
  label->setSelectable(false);
  return label;
}

}  // namespace

const std::shared_ptr<rt::Class>& HotkeyIndicatorNoticeView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorNoticeView",
      .superclass = platform::VisualEffectView::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorNoticeView::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorNoticeView> HotkeyIndicatorNoticeView::make() {
  auto card = std::make_shared<HotkeyIndicatorNoticeView>(Key());
  card->build();
  return card;
}

HotkeyIndicatorNoticeView::HotkeyIndicatorNoticeView(Key)
    : VisualEffectView(runtimeClass(), Rect{}),
      stateContentView_(platform::View::make()),
      glassMask_(platform::ShapeLayer::make()),
      darkOverlay_(platform::Layer::make()),
      borderGradient_(platform::GradientLayer::make()),
      borderMask_(platform::ShapeLayer::make()),
      dismissBackground_(platform::Layer::make()),
      dismissRing_(platform::ShapeLayer::make()),
      dismissIcon_(platform::ImageView::make()),
      messageLabel_(makeWrappingLabel(platform::Font::systemFont(13, platform::FontWeight::Semibold),
                                      Color::white(1, 0.98))),
      detailLabel_(makeWrappingLabel(platform::Font::systemFont(12), indicator_style::kLightText)),
      actionButtonBackground_(platform::Layer::make()),
      actionLabel_(platform::TextField::labelWithString("")) {}

// The view tree needs the object to be owned already.
void HotkeyIndicatorNoticeView::build() {
  indicator_style::setUpGlass(*this, platform::VisualEffectBlendingMode::BehindWindow, glassMask_, stateContentView_);
  stateContentView_->setWantsLayer(true);

  darkOverlay_->setBackgroundColor(indicator_style::kShade018);
  borderGradient_->setColors(indicator_style::glassBorderColors(2));
  borderGradient_->setLocations(indicator_style::kGlassBorderLocations);
  borderGradient_->setStartPoint(platform::Point{0, 0});
  borderGradient_->setEndPoint(platform::Point{1, 1});
  borderGradient_->setMask(borderMask_);
  dismissBackground_->setBackgroundColor(Color::white(1, 0.08));
  dismissBackground_->disableActions({"bounds", "cornerRadius", "position"});
  dismissRing_->setFillColor(Color::clear());
  dismissRing_->setStrokeColor(Color::white(1, 0.92));
  dismissRing_->setLineCap(platform::LineCap::Round);
  dismissRing_->setLineWidth(1);
  dismissRing_->setStrokeStart(0);
  dismissRing_->setStrokeEnd(1);
  // strokeStart is set straight from code, so its implicit animation is off; only the explicit
  // countdown animation moves it.
  dismissRing_->disableActions({"bounds", "path", "position", "strokeStart"});
  actionButtonBackground_->setBackgroundColor(Color::white(1, 0.10));
  actionButtonBackground_->setBorderColor(Color::white(1, 0.22));
  actionButtonBackground_->setBorderWidth(0.75);
  actionButtonBackground_->setCornerRadius(16);
  actionButtonBackground_->disableActions({"bounds", "position"});
  for (const auto& layer : {darkOverlay_, std::static_pointer_cast<platform::Layer>(borderGradient_),
                            dismissBackground_, std::static_pointer_cast<platform::Layer>(dismissRing_),
                            actionButtonBackground_}) {
    stateContentView_->layer()->addSublayer(layer);
  }

  if (auto cross = platform::Image::named("CancelX")) {
    cross->setTemplate(true);
    dismissIcon_->setImage(cross);
  }
  dismissIcon_->setContentTintColor(Color::white(1, 0.92));
  dismissIcon_->setImageScaling(platform::ImageScaling::ProportionallyDown);
  actionLabel_->setAlignment(platform::TextAlignment::Center);
  actionLabel_->setSelectable(false);
  for (const auto& view : std::vector<std::shared_ptr<platform::View>>{dismissIcon_, messageLabel_, detailLabel_,
                                                                       actionLabel_}) {
    stateContentView_->addSubview(view);
  }
}

void HotkeyIndicatorNoticeView::configure(const std::string& message, const std::optional<std::string>& detail,
                                          const std::optional<std::string>& actionTitle, bool showsDismissControl) {
  // 18 pt is the left margin; the right keeps 50 pt for the dismiss control or 18 without it. A
  // 344-wide limit with the control leaves 344 - 18 - 50 = 276 for text.
  const CGFloat reserve = showsDismissControl ? 50 : 18;
  const CGFloat available = maximumWidth_ - 18 - reserve;
  // Sizing asks for the text's height without a limit.
  const CGFloat unlimited = std::numeric_limits<CGFloat>::max();

  showsDismissControl_ = showsDismissControl;
  dismissBackground_->setHidden(!showsDismissControl);
  dismissRing_->setHidden(!showsDismissControl);
  dismissIcon_->setHidden(!showsDismissControl);

  // An empty title hides the action bar just as a missing one does.
  const bool hasAction = actionTitle && !actionTitle->empty();
  actionButtonBackground_->setHidden(!hasAction);
  actionLabel_->setHidden(!hasAction);
  platform::Size titleSize;
  if (hasAction) {
    platform::AttributedString title(upperCased(*actionTitle),
                                     platform::TextAttributes{.font = actionTitleFont(),
                                                              .foregroundColor = Color::white(1, 0.95),
                                                              .kern = 1.4,
                                                              .paragraphAlignment = platform::TextAlignment::Center});
    titleSize = title.size();
    actionLabel_->setAttributedStringValue(std::move(title));
  }

  messageLabel_->setStringValue(message);
  const platform::Size messageSize = messageLabel_->sizeThatFits(platform::Size{available, unlimited});

  const bool hasDetail = detail && !detail->empty();
  detailLabel_->setStringValue(hasDetail ? *detail : std::string());
  detailLabel_->setHidden(!hasDetail);
  platform::Size detailSize;
  CGFloat detailHeight = 0;
  if (hasDetail) {
    detailSize = detailLabel_->sizeThatFits(platform::Size{available, unlimited});
    detailHeight = std::max<CGFloat>(std::ceil(detailSize.height), 16);
  }
  // Heights round up to whole points and never go below 16.
  const CGFloat messageHeight = std::max<CGFloat>(std::ceil(messageSize.height), 16);
  // With an action the content is as wide as the title plus 32 but at least 160; otherwise at
  // least 40.
  const CGFloat minimumWidth = hasAction ? std::max<CGFloat>(std::ceil(titleSize.width) + 32, 160) : 40;
  const CGFloat textWidth = hasDetail ? std::max(messageSize.width, detailSize.width) : messageSize.width;
  // The limit wins over the minimum: with 276 available, 300-wide text gives 276, and a 30-wide
  // message with no action gives 40.
  const CGFloat contentWidth = std::min(std::max(minimumWidth, std::ceil(textWidth)), available);

  const CGFloat cardWidth = reserve + 18 + contentWidth;
  const CGFloat block = hasDetail ? messageHeight + 6 + detailHeight : messageHeight;
  const CGFloat contentHeight = hasAction ? block + 44 : block;
  // 13 pt of padding above and below, and at least 50 pt with the control (12 + 26 + 12): a
  // 16-high single message gives 42, raised to 50.
  const CGFloat cardHeight = std::max<CGFloat>(contentHeight + 26, showsDismissControl ? 50 : 0);
  setFrame(Rect{frame().origin, platform::Size{cardWidth, cardHeight}});

  // 13 pt below the top with an action (the card is not flipped), else
  // centred.
  const CGFloat top = hasAction ? cardHeight - 13 - block : (cardHeight - block) * 0.5;
  if (hasDetail) {
    // The detail goes lower and the message 6 pt above it, since y grows upwards.
    detailLabel_->setFrame(Rect::make(18, top, contentWidth, detailHeight));
    messageLabel_->setFrame(Rect::make(18, top + detailHeight + 6, contentWidth, messageHeight));
  } else {
    messageLabel_->setFrame(Rect::make(18, top, contentWidth, messageHeight));
  }
  if (hasAction) {
    platform::ActionsDisabledScope quiet;
    actionButtonBackground_->setFrame(Rect::make(18, 13, cardWidth - 36, 32));
    const CGFloat h = std::ceil(titleSize.height);
    // The bar runs from y 13 to 45, so 29 is its middle; the label is centred there.
    actionLabel_->setFrame(Rect::make(18, 29 - h * 0.5, cardWidth - 36, h));
  }
  // Forcing layout now places the dismiss control, ring and masks for the new size at once.
  setNeedsLayout(true);
  layoutSubtreeIfNeeded();
}

void HotkeyIndicatorNoticeView::layout() {
  VisualEffectView::layout();
  platform::ActionsDisabledScope quiet;
  const Rect b = bounds();
  // Half the height rounds the ends, capped at 24: a 40-high card gets 20, a 50-high one 24.
  cornerRadius_ = std::min<CGFloat>(b.height() * 0.5, 24);
  stateContentView_->setFrame(b);
  darkOverlay_->setFrame(b);
  darkOverlay_->setCornerRadius(cornerRadius_);
  borderGradient_->setFrame(b);

  if (showsDismissControl_) {
    // 26 x 26, 12 pt in from the right and top edges: a 268 x 50 card gives (230, 12, 26, 26).
    dismissControlFrame_ = Rect::make(b.maxX() - 12 - 26, b.maxY() - 12 - 26, 26, 26);
    dismissBackground_->setFrame(dismissControlFrame_);
    dismissBackground_->setCornerRadius(13);
    dismissRing_->setFrame(b);
    // 26 less 1.5, halved, gives 12.25, so the 1 pt stroke reaches 12.75 and stays inside the 13
    // pt round background.
    const CGFloat radius = dismissControlFrame_.insetBy(0.75, 0.75).width() * 0.5;
    // From the top, clockwise, once round.
    dismissRing_->setPath(platform::Path().addArc(platform::Point{dismissControlFrame_.midX(), dismissControlFrame_.midY()},
                                                  radius, std::numbers::pi / 2, -3 * std::numbers::pi / 2, true));
    dismissIcon_->setFrame(dismissControlFrame_.insetBy(6, 6));
  } else {
    dismissControlFrame_ = Rect{};
  }

  glassMask_->setFrame(b);
  glassMask_->setPath(platform::Path::roundedRect(b, cornerRadius_, cornerRadius_));
  if (!(maskRadius_ == cornerRadius_)) {
    maskRadius_ = cornerRadius_;
    setMaskImage(indicator_style::roundedMaskImage(cornerRadius_));
  }
  const Rect ring = borderGradient_->bounds();
  borderMask_->setFrame(ring);
  // The 0.9 line straddles a path inset by its half width, so it stays inside the bounds; the
  // radius shrinks by the same amount but not below 0.
  const CGFloat radius = std::max<CGFloat>(cornerRadius_ - 0.45, 0);
  borderMask_->setPath(platform::Path::roundedRect(ring.insetBy(0.45, 0.45), radius, radius));
  borderMask_->setFillColor(Color::clear());
  borderMask_->setStrokeColor(Color::white(1, 1));
  borderMask_->setLineWidth(0.9);
}

void HotkeyIndicatorNoticeView::startRing(double duration, double deadline) {
  if (!showsDismissControl_) return;
  dismissRing_->removeAnimationForKey(kRingKey);
  const double remaining = std::max(deadline - platform::uptime(), 0.0);
  // Progress is the share already elapsed: 2 s left of 8 gives 0.75; a zero duration counts as
  // complete.
  const double progress = duration > 0 ? std::clamp(1 - remaining / duration, 0.0, 1.0) : 1.0;
  {
    platform::ActionsDisabledScope quiet;
    // The model value is set to the end state without an implicit animation, so the ring stays
    // empty once the animation is removed on completion.
    dismissRing_->setStrokeStart(1);
  }
  // With no time left there is no animation and the ring shows empty at once; otherwise it runs
  // linearly from the progress to 1 over what remains.
  if (remaining > 0) {
    auto run = platform::Animation::basic("strokeStart", CGFloat(progress), CGFloat(1), remaining);
    run.timingFunction = platform::TimingFunction::linear();
    run.removedOnCompletion = true;
    dismissRing_->addAnimation(std::move(run), kRingKey);
  }
}

void HotkeyIndicatorNoticeView::pauseRing() {
  if (!showsDismissControl_) return;
  // The presented value is read before the animation is removed, then made the model value, so the
  // ring freezes where it showed.
  const CGFloat shown = dismissRing_->presentation<CGFloat>("strokeStart");
  dismissRing_->removeAnimationForKey(kRingKey);
  platform::ActionsDisabledScope quiet;
  dismissRing_->setStrokeStart(shown);
}

}  // namespace earlink
