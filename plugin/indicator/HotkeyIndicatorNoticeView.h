#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/GradientLayer.h"
#include "platform/quartz/ShapeLayer.h"

namespace earlink {

// The message card next to the pill: the error text, a notice with its
// detail, or the warning while recording; optionally an upper-case action
// title in a capsule at the bottom and a dismiss control in the top-right
// corner whose ring runs down with the message's countdown. It takes no
// events: the panel routes clicks through its own buttons. Main thread only.
class HotkeyIndicatorNoticeView final : public platform::VisualEffectView {
 public:
  static constexpr platform::CGFloat kDefaultMaximumWidth = 344;

  // The runtime class "HotkeyIndicatorNoticeView", a subclass of
  // "NSVisualEffectView".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorNoticeView> make();

  // The widest card the panel allows; set before each configure.
  platform::CGFloat maximumWidth() const { return maximumWidth_; }
  void setMaximumWidth(platform::CGFloat width) { maximumWidth_ = width; }
  // Fills the texts, sizes the card (keeping its origin) and lays it out.
  // An empty detail or action title counts as none.
  void configure(const std::string& message, const std::optional<std::string>& detail,
                 const std::optional<std::string>& actionTitle, bool showsDismissControl);
  // In the card's coordinates; zero while the control is not shown.
  const platform::Rect& dismissControlFrame() const { return dismissControlFrame_; }
  bool showsDismissControl() const { return showsDismissControl_; }
  // Runs the ring down from the share of `duration` already gone to nothing
  // at `deadline` (uptime seconds). Only with the dismiss control.
  void startRing(double duration, double deadline);
  // Freezes the ring where it shows now. Only with the dismiss control.
  void pauseRing();

  void layout() override;

  const std::shared_ptr<platform::View>& stateContentView() const { return stateContentView_; }
  const std::shared_ptr<platform::ShapeLayer>& glassMask() const { return glassMask_; }
  const std::shared_ptr<platform::Layer>& darkOverlay() const { return darkOverlay_; }
  const std::shared_ptr<platform::GradientLayer>& borderGradient() const { return borderGradient_; }
  const std::shared_ptr<platform::ShapeLayer>& borderMask() const { return borderMask_; }
  const std::shared_ptr<platform::Layer>& dismissBackground() const { return dismissBackground_; }
  const std::shared_ptr<platform::ShapeLayer>& dismissRing() const { return dismissRing_; }
  const std::shared_ptr<platform::ImageView>& dismissIcon() const { return dismissIcon_; }
  const std::shared_ptr<platform::TextField>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<platform::TextField>& detailLabel() const { return detailLabel_; }
  const std::shared_ptr<platform::Layer>& actionButtonBackground() const { return actionButtonBackground_; }
  const std::shared_ptr<platform::TextField>& actionLabel() const { return actionLabel_; }
  platform::CGFloat cornerRadius() const { return cornerRadius_; }
  platform::CGFloat maskRadius() const { return maskRadius_; }

  class Key {
    Key() = default;
    friend class HotkeyIndicatorNoticeView;
  };
  explicit HotkeyIndicatorNoticeView(Key);

 private:
  void build();

  const std::shared_ptr<platform::View> stateContentView_;
  const std::shared_ptr<platform::ShapeLayer> glassMask_;
  const std::shared_ptr<platform::Layer> darkOverlay_;
  platform::CGFloat cornerRadius_ = 0;
  platform::CGFloat maskRadius_ = -1;
  const std::shared_ptr<platform::GradientLayer> borderGradient_;
  const std::shared_ptr<platform::ShapeLayer> borderMask_;
  const std::shared_ptr<platform::Layer> dismissBackground_;
  const std::shared_ptr<platform::ShapeLayer> dismissRing_;
  const std::shared_ptr<platform::ImageView> dismissIcon_;
  const std::shared_ptr<platform::TextField> messageLabel_;
  const std::shared_ptr<platform::TextField> detailLabel_;
  const std::shared_ptr<platform::Layer> actionButtonBackground_;
  const std::shared_ptr<platform::TextField> actionLabel_;
  platform::CGFloat maximumWidth_ = kDefaultMaximumWidth;
  platform::Rect dismissControlFrame_;
  bool showsDismissControl_ = false;
};

}  // namespace earlink
