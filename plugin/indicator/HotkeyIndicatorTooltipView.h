#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/StackView.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/GradientLayer.h"
#include "platform/quartz/ShapeLayer.h"
#include "plugin/hotkey/HotkeyModifier.h"

namespace earlink {

// The dark glass capsule beside the resting pill that reads "Press", the
// dictation shortcut as keycaps, and "to dictate"; without a shortcut, the
// plain sentence. Main thread only.
class HotkeyIndicatorTooltipView final : public platform::VisualEffectView {
 public:
  static constexpr platform::CGFloat kHeight = 28;

  // The runtime class "HotkeyIndicatorTooltipView", a subclass of
  // "NSVisualEffectView".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorTooltipView> make(const platform::Rect& frame = {});

  // Rebuilds the row and sizes the view (keeping its origin); answers the
  // new size: the row's fitting width rounded up plus 22, by 28. The
  // modifiers are in the chord model's order; without them, or with neither
  // a modifier nor a key, the row is the plain text.
  platform::Size setHotkey(const std::string& text, const std::optional<std::vector<HotkeyModifier>>& modifiers,
                           const std::optional<std::string>& keyLabel);
  const std::string& displayedText() const { return displayedText_; }

  void layout() override;

  const std::shared_ptr<platform::StackView>& row() const { return row_; }
  const std::shared_ptr<platform::ShapeLayer>& glassMask() const { return glassMask_; }
  const std::shared_ptr<platform::Layer>& darkOverlay() const { return darkOverlay_; }
  const std::shared_ptr<platform::GradientLayer>& borderGradient() const { return borderGradient_; }
  const std::shared_ptr<platform::ShapeLayer>& borderMask() const { return borderMask_; }
  platform::CGFloat maskRadius() const { return maskRadius_; }

  class Key {
    Key() = default;
    friend class HotkeyIndicatorTooltipView;
  };
  HotkeyIndicatorTooltipView(Key, const platform::Rect& frame);

 private:
  void build();
  void addWord(const std::string& word);

  const std::shared_ptr<platform::StackView> row_;
  const std::shared_ptr<platform::ShapeLayer> glassMask_;
  const std::shared_ptr<platform::Layer> darkOverlay_;
  const std::shared_ptr<platform::GradientLayer> borderGradient_;
  const std::shared_ptr<platform::ShapeLayer> borderMask_;
  platform::CGFloat maskRadius_ = -1;
  std::string displayedText_;
};

}  // namespace earlink
