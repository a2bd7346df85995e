/*
 * Defines the push button and registers it as the runtime class "NSButton" under the view class,
 * so runtime sends of "mouseDown:" or "performClick:" both end in performClick. A click on an
 * enabled button raises its highlight, sends the action to the weakly held target with the button
 * as sender, and lowers it again. Setting the title or image marks the view for redisplay.
 */
#include "platform/appkit/Button.h"

#include <utility>

#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& Button::runtimeClass() {
  // A function-local static registers the class once, on first call; make calls this, so the first
  // button made registers it.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSButton",
      .superclass = View::runtimeClass(),
      .methods = {{"mouseDown:",
                   rt::implementationWithBlock([](Button& self, std::shared_ptr<Event>) { self.performClick(); }),
                   "v24@0:8@16"},
                  {"performClick:", rt::implementationWithBlock([](Button& self, rt::Id) { self.performClick(); }),
                   "v24@0:8@16"}},
      .init = [] { return rt::Id(Button::make()); },
  });
  return cls;
}

std::shared_ptr<Button> Button::make(const Rect& frame) { return std::make_shared<Button>(runtimeClass(), frame); }

std::shared_ptr<Button> Button::withTitle(std::string title, const std::shared_ptr<rt::Object>& target,
                                          std::string action) {
  auto button = make();
  button->setTitle(std::move(title));
  button->setTarget(target);
  button->setAction(std::move(action));
  return button;
}

Button::Button(std::shared_ptr<rt::Class> cls, const Rect& frame) : View(std::move(cls), frame) {}

void Button::setTitle(std::string title) {
  title_ = std::move(title);
  setNeedsDisplay(true);
}

void Button::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay(true);
}

bool Button::sendAction() {
  auto target = target_.lock();
  if (!target || action_.empty()) return false;
  // shared_from_this requires the button to be owned by a shared_ptr already, which make ensures.
  rt::Id sender = shared_from_this();
  return rt::send<void>(target, action_, sender);
}

void Button::performClick() {
  if (!enabled_) return;
  // The flag is true only during the synchronous send, so the action can see isHighlighted() as
  // true.
  highlighted_ = true;
  // The result is ignored: a click ends the same way whether or not the target answered.
  sendAction();
  highlighted_ = false;
}

}  // namespace platform
