/*
 * Registers an image-view runtime subclass once and builds its instances only through `make`,
 * using a private key. Hit testing always returns nothing, so the view never takes the pointer.
 */
#include "plugin/indicator/HotkeyIndicatorConnectedWashView.h"

#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& HotkeyIndicatorConnectedWashView::runtimeClass() {
  // A function-local static, so the class is registered on the first call only and later calls
  // return the same class.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorConnectedWashView",
      .superclass = platform::ImageView::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorConnectedWashView::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorConnectedWashView> HotkeyIndicatorConnectedWashView::make(const platform::Rect& frame) {
  return std::make_shared<HotkeyIndicatorConnectedWashView>(Key(), frame);
}

HotkeyIndicatorConnectedWashView::HotkeyIndicatorConnectedWashView(Key, const platform::Rect& frame)
    : ImageView(runtimeClass(), frame) {}

std::shared_ptr<platform::View> HotkeyIndicatorConnectedWashView::hitTest(platform::Point) { return nullptr; }

}  // namespace earlink
