#pragma once

#include <memory>

#include "platform/appkit/ImageView.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/GradientLayer.h"
#include "platform/quartz/ShapeLayer.h"

namespace earlink {

// The round glass face of the pill's cancel and stop controls. It only
// draws; the panel's own buttons take the clicks. Unlike the pill it blends
// within the window. Made only through make(isStop). Main thread only.
class HotkeyIndicatorLockedControlView final : public platform::VisualEffectView {
 public:
  // The runtime class "HotkeyIndicatorLockedControlView", a subclass of
  // "NSVisualEffectView" without a plain initialiser.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorLockedControlView> make(bool isStop);

  bool isStop() const { return isStop_; }
  const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
  const std::shared_ptr<platform::ShapeLayer>& glassMask() const { return glassMask_; }
  const std::shared_ptr<platform::Layer>& tintLayer() const { return tintLayer_; }
  const std::shared_ptr<platform::GradientLayer>& borderGradient() const { return borderGradient_; }
  const std::shared_ptr<platform::ShapeLayer>& borderMask() const { return borderMask_; }
  const std::shared_ptr<platform::ImageView>& iconView() const { return iconView_; }
  platform::CGFloat maskRadius() const { return maskRadius_; }

  void layout() override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorLockedControlView;
  };
  HotkeyIndicatorLockedControlView(Key, bool isStop);

 private:
  void build();

  const bool isStop_;
  const std::shared_ptr<platform::View> contentView_;
  const std::shared_ptr<platform::ShapeLayer> glassMask_;
  const std::shared_ptr<platform::Layer> tintLayer_;
  const std::shared_ptr<platform::GradientLayer> borderGradient_;
  const std::shared_ptr<platform::ShapeLayer> borderMask_;
  const std::shared_ptr<platform::ImageView> iconView_;
  platform::CGFloat maskRadius_ = -1;
};

}  // namespace earlink
