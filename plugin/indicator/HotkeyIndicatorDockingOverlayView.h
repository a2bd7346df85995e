#pragma once

#include <memory>

#include "platform/appkit/View.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"

namespace earlink {

// The docking drag's full-screen overlay: a dim veil with a capsule target
// at each edge, the nearest one highlighted, and a round ghost of the
// indicator that follows the pointer.
class HotkeyIndicatorDockingOverlayView final : public platform::View {
 public:
  static constexpr platform::CGFloat kGhostSize = 30;

  // The runtime class "HotkeyIndicatorDockingOverlayView", a subclass of
  // "NSView", made only with a frame.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorDockingOverlayView> make(const platform::Rect& frame);

  // The area the indicator may use, in this view's coordinates.
  const platform::Rect& usableFrame() const { return usableFrame_; }
  void setUsableFrame(const platform::Rect& frame) { usableFrame_ = frame; }
  FloatingIndicatorEdge selectedEdge() const { return selectedEdge_; }
  void setSelectedEdge(FloatingIndicatorEdge edge) { selectedEdge_ = edge; }
  const std::shared_ptr<platform::View>& ghost() const { return ghost_; }

  void drawRect(const platform::Rect& dirtyRect) override;

  // The capsule of an edge in a usable area.
  static platform::Rect targetRect(FloatingIndicatorEdge edge, const platform::Rect& usable);

  class Key {
    Key() = default;
    friend class HotkeyIndicatorDockingOverlayView;
  };
  HotkeyIndicatorDockingOverlayView(Key, const platform::Rect& frame);

 private:
  platform::Rect usableFrame_;
  FloatingIndicatorEdge selectedEdge_ = FloatingIndicatorEdge::bottom;
  const std::shared_ptr<platform::View> ghost_;
};

}  // namespace earlink
