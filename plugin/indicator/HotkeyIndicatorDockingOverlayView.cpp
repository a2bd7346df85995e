/*
 * Builds and draws the docking overlay. make creates the view with its ghost as a subview; the
 * controller then sets usableFrame_ and selectedEdge_ and moves the ghost, and drawRect paints a
 * dark veil over the whole bounds plus one capsule per edge, brighter for the selected one.
 * targetRect places each capsule like the controller places its anchors, centred along its edge
 * and inset from it, so the highlighted capsule is the edge the ghost will glide to.
 */
#include "plugin/indicator/HotkeyIndicatorDockingOverlayView.h"

#include <algorithm>

#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/quartz/Path.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Color;
using platform::Rect;

namespace {

constexpr char kGhostImageName[] = "MenuBarQuillpods";
constexpr char kGhostFallbackSymbol[] = "mic.fill";
constexpr CGFloat kGhostImageSize = 20;
constexpr CGFloat kVeilAlpha = 0.36;
constexpr CGFloat kSelectedTargetAlpha = 0.6;
constexpr CGFloat kTargetAlpha = 0.25;
// A capsule is 88 x 44 and sits 10 pt in from its edge.
constexpr CGFloat kTargetLength = 88;
constexpr CGFloat kTargetThickness = 44;
constexpr CGFloat kTargetInset = 10;

std::shared_ptr<platform::View> makeGhost() {
  auto ghost = platform::View::make(Rect::make(0, 0, HotkeyIndicatorDockingOverlayView::kGhostSize,
                                               HotkeyIndicatorDockingOverlayView::kGhostSize));
  ghost->setWantsLayer(true);
  const auto& layer = ghost->layer();
  layer->setBackgroundColor(Color::white(0.12, 1));
  // Half the side turns the square ghost into a circle.
  layer->setCornerRadius(HotkeyIndicatorDockingOverlayView::kGhostSize / 2);
  layer->setBorderWidth(1);
  layer->setBorderColor(Color::white(0.5, 1));
  // 5 pt in on both axes centres the 20 pt image in the 30 pt ghost: (30 - 20) / 2 = 5.
  auto imageView = platform::ImageView::make(Rect::make(5, 5, kGhostImageSize, kGhostImageSize));
  std::shared_ptr<platform::Image> image = platform::Image::named(kGhostImageName);
  // Falls back to a system symbol when the named image is absent.
  if (!image) image = platform::Image::systemSymbol(kGhostFallbackSymbol, {});
  imageView->setImage(image);
  imageView->setContentTintColor(Color::white(1, 1));
  imageView->setImageScaling(platform::ImageScaling::ProportionallyDown);
  ghost->addSubview(imageView);
  return ghost;
}

}  // namespace

const std::shared_ptr<rt::Class>& HotkeyIndicatorDockingOverlayView::runtimeClass() {
  // Registered once, on first use, through a function-local static; the runtime's init makes a
  // view with an empty frame.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorDockingOverlayView",
      .superclass = platform::View::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorDockingOverlayView::make(Rect{})); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorDockingOverlayView> HotkeyIndicatorDockingOverlayView::make(const Rect& frame) {
  auto view = std::make_shared<HotkeyIndicatorDockingOverlayView>(Key(), frame);
  // The ghost is a subview from the start, so the controller only moves it.
  view->addSubview(view->ghost_);
  return view;
}

HotkeyIndicatorDockingOverlayView::HotkeyIndicatorDockingOverlayView(Key, const Rect& frame)
    : View(runtimeClass(), frame), ghost_(makeGhost()) {}

// Bottom capsule of (0, 0, 1440, 900): x = 720 - 44 = 676, y = 10, size 88 x 44; the side capsules
// are the same shape stood upright.
Rect HotkeyIndicatorDockingOverlayView::targetRect(FloatingIndicatorEdge edge, const Rect& u) {
  switch (edge) {
    case FloatingIndicatorEdge::bottom:
      return Rect::make(u.midX() - kTargetLength / 2, u.minY() + kTargetInset, kTargetLength, kTargetThickness);
    case FloatingIndicatorEdge::left:
      return Rect::make(u.minX() + kTargetInset, u.midY() - kTargetLength / 2, kTargetThickness, kTargetLength);
    case FloatingIndicatorEdge::right:
      return Rect::make(u.maxX() - kTargetInset - kTargetThickness, u.midY() - kTargetLength / 2, kTargetThickness,
                        kTargetLength);
  }
  // Reached only for a value outside the three cases; an empty rect draws nothing.
  return Rect{};
}

void HotkeyIndicatorDockingOverlayView::drawRect(const Rect&) {
  platform::GraphicsContext* context = platform::GraphicsContext::current();
  if (!context) return;
  // The veil keeps whatever compositing the context is set to.
  context->setFillColor(Color::black(kVeilAlpha));
  context->fillRect(bounds());
  for (FloatingIndicatorEdge edge : kFloatingIndicatorEdgeAllCases) {
    const Rect target = targetRect(edge, usableFrame_);
    // Half the shorter side, 22 pt, makes each capsule's ends semicircles.
    const CGFloat radius = std::min(target.width(), target.height()) / 2;
    context->setFillColor(Color::white(1, edge == selectedEdge_ ? kSelectedTargetAlpha : kTargetAlpha));
    context->fillPath(platform::Path::roundedRect(target, radius, radius));
  }
}

}  // namespace earlink
