#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/appkit/Panel.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/TimingFunction.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"
#include "plugin/indicator/HotkeyIndicatorDockingOverlayView.h"

namespace earlink {

// Lets the user drag the floating indicator to the bottom, left or right
// edge of a screen: while the drag runs, a click-through overlay covers the
// screen under the pointer with three targets and a ghost of the indicator;
// on release the ghost glides to the nearest target and the edge and screen
// are reported. Also knows where a docked pill sits. Main thread only.
class HotkeyIndicatorDockingController final : public std::enable_shared_from_this<HotkeyIndicatorDockingController> {
 public:
  static constexpr platform::CGFloat kEdgeGap = 8;
  // Anchors lie this far inside their edge: the gap plus half the ghost.
  static constexpr platform::CGFloat kTargetAnchorInset = kEdgeGap + HotkeyIndicatorDockingOverlayView::kGhostSize / 2;
  static constexpr double kGlideDuration = 0.3;
  static constexpr platform::TimingFunction kGlideCurve = platform::TimingFunction::controlPoints(0.2, 0.9, 0.3, 1.0);
  static constexpr std::int64_t kOverlayLevel = 1000;
  static constexpr std::uint64_t kOverlayCollectionBehavior = platform::kWindowCollectionBehaviorCanJoinAllSpaces |
                                                              platform::kWindowCollectionBehaviorStationary |
                                                              platform::kWindowCollectionBehaviorFullScreenAuxiliary;
  static constexpr std::uint64_t kNonactivatingPanelStyle = platform::kWindowStyleMaskNonactivatingPanel;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorDockingController;
  };
  explicit HotkeyIndicatorDockingController(Key) {}
  static std::shared_ptr<HotkeyIndicatorDockingController> make();
  // Orders the overlay out and drops a pending finish.
  ~HotkeyIndicatorDockingController();
  HotkeyIndicatorDockingController(const HotkeyIndicatorDockingController&) = delete;
  HotkeyIndicatorDockingController& operator=(const HotkeyIndicatorDockingController&) = delete;

  // ---- Hooks (set by the panel) ---------------------------------------------
  // The part of a screen the indicator may use; without it, the visible frame.
  std::function<platform::Rect(const std::shared_ptr<platform::Screen>&)> usableFrame;
  std::function<void(bool active)> onActivityChanged;
  std::function<void(FloatingIndicatorEdge, const std::shared_ptr<platform::Screen>&)> onSelectEdge;

  // ---- Drag (screen points) ---------------------------------------------------
  void beginDrag(platform::Point point);
  void updateDrag(platform::Point point);
  void endDrag(platform::Point point);
  // Ends an active drag, or its return glide, without an edge.
  void cancel();

  bool isActive() const { return isActive_; }
  bool isReturning() const { return isReturning_; }
  const std::shared_ptr<platform::Panel>& overlay() const { return overlay_; }
  const std::shared_ptr<HotkeyIndicatorDockingOverlayView>& overlayView() const { return overlayView_; }
  const std::shared_ptr<platform::Screen>& currentScreen() const { return currentScreen_; }
  std::uint64_t generation() const { return generation_; }

  // ---- Geometry -----------------------------------------------------------------
  // Where a pill of `size` sits docked at `edge` of `usable`.
  static platform::Rect dockedFrame(FloatingIndicatorEdge edge, platform::Size size, const platform::Rect& usable);
  static platform::Point targetAnchor(FloatingIndicatorEdge edge, const platform::Rect& usable);
  // The edge whose anchor is nearest; ties keep the earlier of bottom, left,
  // right.
  static FloatingIndicatorEdge nearestEdge(platform::Point point, const platform::Rect& usable);

 private:
  platform::Rect usableFrameOf(const std::shared_ptr<platform::Screen>& screen) const;
  void makeOverlay(const std::shared_ptr<platform::Screen>& screen);
  void finish(std::uint64_t generation, FloatingIndicatorEdge edge, std::shared_ptr<platform::Screen> screen);
  void tearDown();
  void reportActivity(bool active);

  bool isActive_ = false;
  bool isReturning_ = false;
  std::shared_ptr<platform::Panel> overlay_;
  std::shared_ptr<HotkeyIndicatorDockingOverlayView> overlayView_;
  std::shared_ptr<platform::Screen> currentScreen_;
  std::uint64_t generation_ = 0;
  // The delayed finish of the return glide while it is pending.
  std::shared_ptr<platform::WorkItem> finishItem_;
};

}  // namespace earlink
