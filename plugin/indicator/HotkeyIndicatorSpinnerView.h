#pragma once

#include <memory>

#include "platform/appkit/View.h"
#include "platform/quartz/ShapeLayer.h"

namespace earlink {

// The processing spinner: an arc turning clockwise once every 0.85 s over a
// faint circular track. The rotation is installed once and paused by
// freezing this view's layer clock while the session is inactive. Main
// thread only.
class HotkeyIndicatorSpinnerView final : public platform::View {
 public:
  // The runtime class "HotkeyIndicatorSpinnerView", a subclass of "NSView".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorSpinnerView> make(const platform::Rect& frame = {});

  const std::shared_ptr<platform::ShapeLayer>& trackLayer() const { return trackLayer_; }
  const std::shared_ptr<platform::ShapeLayer>& spinnerLayer() const { return spinnerLayer_; }
  bool animationRequested() const { return animationRequested_; }
  void setAnimationRequested(bool requested) { animationRequested_ = requested; }
  bool sessionAvailable() const { return sessionAvailable_; }
  void setSessionAvailable(bool available) { sessionAvailable_ = available; }
  bool animationsInstalled() const { return animationsInstalled_; }
  bool animationsPaused() const { return animationsPaused_; }

  void refreshAnimation();
  void layout() override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorSpinnerView;
  };
  HotkeyIndicatorSpinnerView(Key, const platform::Rect& frame);

 private:
  void stop();

  const std::shared_ptr<platform::ShapeLayer> trackLayer_;
  const std::shared_ptr<platform::ShapeLayer> spinnerLayer_;
  bool animationRequested_ = false;
  bool sessionAvailable_ = true;
  bool animationsInstalled_ = false;
  bool animationsPaused_ = false;
};

}  // namespace earlink
