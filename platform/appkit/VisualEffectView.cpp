/*
 * Registers "NSVisualEffectView" once as a runtime subclass of "NSView" and builds views of it;
 * the runtime's init makes one with an empty frame, and all other behaviour comes from View.
 */
#include "platform/appkit/VisualEffectView.h"

#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& VisualEffectView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSVisualEffectView",
      .superclass = View::runtimeClass(),
      .init = [] { return rt::Id(VisualEffectView::make()); },
  });
  return cls;
}

std::shared_ptr<VisualEffectView> VisualEffectView::make(const Rect& frame) {
  return std::make_shared<VisualEffectView>(runtimeClass(), frame);
}

VisualEffectView::VisualEffectView(std::shared_ptr<rt::Class> cls, const Rect& frame)
    : View(std::move(cls), frame) {}

}  // namespace platform
