#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/ProgressAnimation.h"
#include "platform/appkit/Window.h"
#include "platform/quartz/Geometry.h"

namespace earlink {

// Moves and fades the indicator panel frame by frame when it parks off the
// screen edge or docks back: the origin and alpha follow the ease-in-out
// curve, the size is the end size from the first frame, and the completion
// runs once at the end. A slide that is stopped, or dropped by its owner,
// never completes. Main thread only.
class HotkeyIndicatorSlideAnimation final : public platform::ProgressAnimation {
 public:
  enum class Destination { docked, parked };

  // The runtime class "HotkeyIndicatorSlideAnimation", a subclass of
  // "NSAnimation" made only through make().
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorSlideAnimation> make(const std::shared_ptr<platform::Window>& panel,
                                                             platform::Rect startFrame, platform::Rect endFrame,
                                                             platform::CGFloat startAlpha, platform::CGFloat endAlpha,
                                                             Destination destination, std::function<void()> completion,
                                                             double duration);

  Destination destination() const { return destination_; }
  std::shared_ptr<platform::Window> panel() const { return panel_.lock(); }
  const platform::Rect& startFrame() const { return startFrame_; }
  const platform::Rect& endFrame() const { return endFrame_; }
  platform::CGFloat startAlpha() const { return startAlpha_; }
  platform::CGFloat endAlpha() const { return endAlpha_; }
  bool didComplete() const { return didComplete_; }

  void setCurrentProgress(float progress) override;
  // Also settles the slide: its completion can no longer run.
  void stopAnimation() override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorSlideAnimation;
  };
  HotkeyIndicatorSlideAnimation(Key, const std::shared_ptr<platform::Window>& panel, platform::Rect startFrame,
                                platform::Rect endFrame, platform::CGFloat startAlpha, platform::CGFloat endAlpha,
                                Destination destination, std::function<void()> completion, double duration);

 private:
  const Destination destination_;
  const std::weak_ptr<platform::Window> panel_;
  const platform::Rect startFrame_;
  const platform::Rect endFrame_;
  const platform::CGFloat startAlpha_;
  const platform::CGFloat endAlpha_;
  const std::function<void()> completion_;
  bool didComplete_ = false;
  bool stopped_ = false;
};

}  // namespace earlink
