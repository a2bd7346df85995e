#pragma once

#include <memory>
#include <utility>

#include "platform/appkit/Event.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/Layer.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorTemplateImage.h"
#include "plugin/indicator/MenuBarSourceKind.h"

// Small steps the indicator panel's sources share; private to the panel.
namespace earlink::indicator_panel {

// Host blocks are called from a copy: a block that hands the panel a new
// block for its own slot must not be destroyed while it runs.
template <class Fn, class... Args>
void callHostBlock(const Fn& block, Args&&... args) {
  if (!block) return;
  Fn copy = block;
  copy(std::forward<Args>(args)...);
}

inline void applySourceKind(HotkeyIndicatorPillView& pill, MenuBarSourceKind kind) {
  pill.setSourceKind(kind);
  setTemplateImage(*pill.restingLogoIcon(), HotkeyIndicatorPillView::restingLogoImageName(kind));
  pill.updateSplashOpacity();
}

// True when a point in window coordinates falls in the window's content view.
inline bool pointerIsOver(const platform::Window& window) {
  const auto& content = window.contentView();
  if (!content) return false;
  const platform::Point inWindow = window.convertPointFromScreen(platform::Event::mouseLocation());
  return content->bounds().containsPoint(content->convertPointFromView(inWindow, nullptr));
}

inline void orderOutIfMade(const std::shared_ptr<platform::Panel>& panel) {
  if (panel) panel->orderOut(nullptr);
}

// The indicator's panels draw nothing of their own behind their views.
inline void giveClearLayer(platform::View& view) {
  view.setWantsLayer(true);
  view.layer()->setBackgroundColor(platform::Color::clear());
}

}  // namespace earlink::indicator_panel
