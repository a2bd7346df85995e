/*
 * Registers the status bar button's runtime class and runs a callback after each image change, so
 * the item's owner can react to the new image width.
 */
#include "platform/appkit/StatusBarButton.h"

#include <utility>

#include "platform/runtime/Runtime.h"

namespace platform {

const std::shared_ptr<runtime::Class>& StatusBarButton::runtimeClass() {
  static const std::shared_ptr<runtime::Class> cls = runtime::registerClass({
      .name = "NSStatusBarButton",
      .superclass = Button::runtimeClass(),
  });
  return cls;
}

StatusBarButton::StatusBarButton(Key, const Rect& frame, std::function<void()> onImageChange)
    : Button(runtimeClass(), frame), onImageChange_(std::move(onImageChange)) {}

void StatusBarButton::setImage(std::shared_ptr<Image> image) {
  Button::setImage(std::move(image));
  // Runs after the base has stored the image, so the callback sees the new image; an empty
  // callback is skipped.
  if (onImageChange_) onImageChange_();
}

}  // namespace platform
