#pragma once

#include <memory>

#include "platform/quartz/Layer.h"

namespace earlink {

// Paints the diagonal orange, navy and cyan splash behind the pill's
// content. Redraws only when its bounds change or it is told to (a new
// contents scale).
class HotkeyIndicatorColorSplashLayer final : public platform::Layer {
 public:
  static std::shared_ptr<HotkeyIndicatorColorSplashLayer> make();
  HotkeyIndicatorColorSplashLayer();

  // The splash colours at locations 0, 0.5, 1 in sRGB, from the top-left
  // corner to the bottom-right, not drawn past either end; nothing when the
  // gradient cannot be made.
  void drawInContext(platform::GraphicsContext& context) override;

 protected:
  std::shared_ptr<platform::Layer> makeModelCopy() const override;
};

}  // namespace earlink
