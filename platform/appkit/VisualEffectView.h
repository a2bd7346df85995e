#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

namespace platform {

// Raw values as the platform numbers them.
enum class VisualEffectMaterial : long { HUDWindow = 13 };
enum class VisualEffectBlendingMode : long { BehindWindow = 0, WithinWindow = 1 };
enum class VisualEffectState : long { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };

// A glass background. Nothing is blurred here: material, blending, state and
// mask image are recorded for tests to read.
class VisualEffectView : public View {
 public:
  // The runtime class "NSVisualEffectView", a subclass of "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<VisualEffectView> make(const Rect& frame = {});
  VisualEffectView(std::shared_ptr<runtime::Class> cls, const Rect& frame);

  VisualEffectMaterial material() const { return material_; }
  void setMaterial(VisualEffectMaterial material) { material_ = material; }
  VisualEffectBlendingMode blendingMode() const { return blendingMode_; }
  void setBlendingMode(VisualEffectBlendingMode mode) { blendingMode_ = mode; }
  VisualEffectState state() const { return state_; }
  void setState(VisualEffectState state) { state_ = state; }
  const std::shared_ptr<Image>& maskImage() const { return maskImage_; }
  void setMaskImage(std::shared_ptr<Image> image) { maskImage_ = std::move(image); }

 private:
  VisualEffectMaterial material_ = VisualEffectMaterial::HUDWindow;
  VisualEffectBlendingMode blendingMode_ = VisualEffectBlendingMode::BehindWindow;
  VisualEffectState state_ = VisualEffectState::FollowsWindowActiveState;
  std::shared_ptr<Image> maskImage_;
};

}  // namespace platform
