#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/ImageView.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/GradientLayer.h"
#include "platform/quartz/ShapeLayer.h"
#include "plugin/indicator/GlobalRecordingIndicatorState.h"
#include "plugin/indicator/HotkeyIndicatorColorSplashLayer.h"
#include "plugin/indicator/HotkeyIndicatorLockedControlView.h"
#include "plugin/indicator/HotkeyIndicatorSpinnerView.h"
#include "plugin/indicator/HotkeyIndicatorWaveformView.h"
#include "plugin/indicator/MenuBarSourceKind.h"

namespace earlink {

// The floating indicator's rounded pill: glass, tint, gradient border,
// colour splashes, the resting logo and hover microphone, the waveforms, the
// spinner and the cancel and stop faces. It takes no clicks: the panel lays
// its own buttons over it and tells it what to show. Main thread only.
class HotkeyIndicatorPillView final : public platform::VisualEffectView {
 public:
  // The runtime class "HotkeyIndicatorPillView", a subclass of
  // "NSVisualEffectView".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorPillView> make(const platform::Rect& frame);
  // The host's image of the resting logo for a source.
  static const char* restingLogoImageName(MenuBarSourceKind kind);

  // ---- Written by the panel ----------------------------------------------------
  // The panel then sets the resting logo and calls updateSplashOpacity().
  MenuBarSourceKind sourceKind() const { return sourceKind_; }
  void setSourceKind(MenuBarSourceKind kind) { sourceKind_ = kind; }
  // The panel mirrors it into both waveforms and asks for layout.
  bool isVertical() const { return isVertical_; }
  void setIsVertical(bool vertical) { isVertical_ = vertical; }
  // The panel then asks for layout and re-applies the presented state.
  bool recordingControlsVisible() const { return recordingControlsVisible_; }
  void setRecordingControlsVisible(bool visible) { recordingControlsVisible_ = visible; }

  void updateContentsScale(platform::CGFloat scale);
  // Tint, border and masks for a state; animated over 0.1 s on the state
  // transition curve, or at once.
  void applyChrome(GlobalRecordingIndicatorState state, bool animated);
  // Which content shows for a state.
  void apply(GlobalRecordingIndicatorState state, bool reduceMotion, bool sessionAvailable);
  // Audio levels for the recording waveform, only in recording and starting.
  void setLevels(const std::vector<double>& levels);
  void setRestingMicrophoneHovered(bool hovered, bool animated);
  void updateRestingIcons(bool resting, bool animated);
  void updateSplashOpacity();

  void layout() override;

  // ---- Read by the panel and by tests ------------------------------------------
  const std::shared_ptr<HotkeyIndicatorWaveformView>& recordingWaveform();
  const std::shared_ptr<HotkeyIndicatorSpinnerView>& processingSpinner();
  const std::shared_ptr<HotkeyIndicatorWaveformView>& errorWaveform();
  // Exactly the recording waveform, the spinner and the error waveform.
  std::vector<std::shared_ptr<platform::View>> stateViews();
  const std::shared_ptr<platform::View>& stateContentView() const { return stateContentView_; }
  const std::shared_ptr<platform::ShapeLayer>& glassMask() const { return glassMask_; }
  const std::shared_ptr<platform::Layer>& darkOverlay() const { return darkOverlay_; }
  const std::shared_ptr<HotkeyIndicatorColorSplashLayer>& recordingGradient() const { return recordingGradient_; }
  const std::shared_ptr<HotkeyIndicatorColorSplashLayer>& connectedRestingGradient() const {
    return connectedRestingGradient_;
  }
  const std::shared_ptr<platform::GradientLayer>& borderGradient() const { return borderGradient_; }
  const std::shared_ptr<platform::ShapeLayer>& borderMask() const { return borderMask_; }
  const std::shared_ptr<platform::ImageView>& restingLogoIcon() const { return restingLogoIcon_; }
  const std::shared_ptr<platform::ImageView>& microphoneIcon() const { return microphoneIcon_; }
  const std::shared_ptr<HotkeyIndicatorLockedControlView>& cancelControl() const { return cancelControl_; }
  const std::shared_ptr<HotkeyIndicatorLockedControlView>& stopControl() const { return stopControl_; }
  GlobalRecordingIndicatorState presentedState() const { return presentedState_; }
  bool restingMicrophoneHovered() const { return restingMicrophoneHovered_; }
  std::int64_t restingIconTransitionGeneration() const { return restingIconTransitionGeneration_; }
  bool reduceMotion() const { return reduceMotion_; }
  bool sessionAvailable() const { return sessionAvailable_; }
  platform::CGFloat cornerRadius() const { return cornerRadius_; }
  platform::CGFloat maskRadius() const { return maskRadius_; }

  class Key {
    Key() = default;
    friend class HotkeyIndicatorPillView;
  };
  HotkeyIndicatorPillView(Key, const platform::Rect& frame);

 private:
  void build();
  void makeStateViews();
  void updateMasks();

  const std::shared_ptr<platform::View> stateContentView_;
  const std::shared_ptr<platform::ShapeLayer> glassMask_;
  const std::shared_ptr<platform::Layer> darkOverlay_;
  const std::shared_ptr<HotkeyIndicatorColorSplashLayer> recordingGradient_;
  const std::shared_ptr<HotkeyIndicatorColorSplashLayer> connectedRestingGradient_;
  const std::shared_ptr<platform::GradientLayer> borderGradient_;
  const std::shared_ptr<platform::ShapeLayer> borderMask_;
  const std::shared_ptr<platform::ImageView> restingLogoIcon_;
  MenuBarSourceKind sourceKind_ = MenuBarSourceKind::deviceMicrophone;
  const std::shared_ptr<platform::ImageView> microphoneIcon_;
  const std::shared_ptr<HotkeyIndicatorLockedControlView> cancelControl_;
  const std::shared_ptr<HotkeyIndicatorLockedControlView> stopControl_;
  std::shared_ptr<HotkeyIndicatorWaveformView> recordingWaveform_;
  std::shared_ptr<HotkeyIndicatorSpinnerView> processingSpinner_;
  std::shared_ptr<HotkeyIndicatorWaveformView> errorWaveform_;
  GlobalRecordingIndicatorState presentedState_ = GlobalRecordingIndicatorState::resting;
  bool recordingControlsVisible_ = false;
  bool restingMicrophoneHovered_ = false;
  std::int64_t restingIconTransitionGeneration_ = 0;
  bool reduceMotion_ = false;
  bool sessionAvailable_ = true;
  bool isVertical_ = false;
  platform::CGFloat cornerRadius_ = 0;
  platform::CGFloat maskRadius_ = -1;
};

}  // namespace earlink
