#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/View.h"
#include "platform/quartz/Layer.h"

namespace earlink {

// The pill's row of ten white bars: the recording waveform (animated kind),
// which pulses in a loop or follows the audio levels the host hands in, or
// the dim error waveform. The looping pulse is installed once and paused by
// freezing this view's layer clock while the session is inactive. Made only
// through make(animated). Main thread only.
class HotkeyIndicatorWaveformView final : public platform::View {
 public:
  static constexpr int kBarCount = 10;
  // Reduce Motion heights of the animated kind, bar 0 to 9.
  static constexpr platform::CGFloat kStaticHeights[kBarCount] = {3, 5, 8, 11, 14, 14, 11, 8, 5, 3};

  // The runtime class "HotkeyIndicatorWaveformView", a subclass of "NSView"
  // without a plain initialiser.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorWaveformView> make(bool animated);

  bool animated() const { return animated_; }
  const std::shared_ptr<platform::Layer>& barContainer() const { return barContainer_; }
  const std::vector<std::shared_ptr<platform::Layer>>& barLayers() const { return barLayers_; }

  // Written by the pill, followed by a layout request (isVertical) or
  // refreshAnimation() (the others).
  bool isVertical() const { return isVertical_; }
  void setIsVertical(bool vertical) { isVertical_ = vertical; }
  bool animationRequested() const { return animationRequested_; }
  void setAnimationRequested(bool requested) { animationRequested_ = requested; }
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
  bool sessionAvailable() const { return sessionAvailable_; }
  void setSessionAvailable(bool available) { sessionAvailable_ = available; }
  bool animationsInstalled() const { return animationsInstalled_; }
  bool animationsPaused() const { return animationsPaused_; }
  const std::optional<std::vector<double>>& externalLevels() const { return externalLevels_; }

  // Ten levels, each finite and within 0...1, or the whole list is ignored.
  void setExternalLevels(const std::vector<double>& levels);
  void clearExternalLevels();
  void refreshAnimation();

  void layout() override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorWaveformView;
  };
  HotkeyIndicatorWaveformView(Key, bool animated);

 private:
  platform::CGFloat fullHeight() const { return animated_ ? 16 : 2; }
  // The scale that shows bar i at rest, for a bar `height` high.
  platform::CGFloat restScale(int i, platform::CGFloat height) const;
  static platform::CGFloat levelScale(double level, platform::CGFloat height);
  void removeLevelAnimations();
  void applyLevelsAnimated();
  void installWave();
  void stopWave();
  void pause();
  void resume();

  const bool animated_;
  const std::shared_ptr<platform::Layer> barContainer_;
  bool isVertical_ = false;
  const std::vector<std::shared_ptr<platform::Layer>> barLayers_;
  bool animationRequested_ = false;
  bool reduceMotion_ = false;
  bool sessionAvailable_ = true;
  bool animationsInstalled_ = false;
  bool animationsPaused_ = false;
  std::optional<std::vector<double>> externalLevels_;
};

}  // namespace earlink
