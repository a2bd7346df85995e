/*
 * Tracks one press of the left mouse button over the title bar of a full-screen window. mouseDown
 * decides from screen coordinates whether the press lands inside the title-bar window, takes the
 * event if so, and highlights the close or zoom button under it. mouseDragged keeps that highlight
 * in step with the pointer. mouseUp clears the state and sends the button's action only when the
 * release is over the same button. isTitlebarPressed_ and pressedButton_ carry the press from one
 * call to the next.
 */
#include "plugin/host_bridge/FullScreenTitlebarClickForwarder.h"

#include <utility>

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Window.h"

namespace earlink {

namespace {

// The minimise button is not examined.
constexpr platform::WindowButton kForwardedButtons[] = {platform::WindowButton::close, platform::WindowButton::zoom};

}  // namespace

// Only this class can create a Key, so make is the only way to construct the object.
std::shared_ptr<FullScreenTitlebarClickForwarder> FullScreenTitlebarClickForwarder::make() {
  return std::make_shared<FullScreenTitlebarClickForwarder>(Key());
}

FullScreenTitlebarClickForwarder::~FullScreenTitlebarClickForwarder() {
  if (eventMonitor_) platform::Event::removeMonitor(*eventMonitor_);
}

// A separate title-bar window is recognised because the close button lives in a window other than
// the full-screen one. A window that is hidden or has an alpha that is not above 0 gives none.
std::shared_ptr<platform::Window> FullScreenTitlebarClickForwarder::titlebarWindow(const platform::Window& window) {
  if (!window.isFullScreen()) return nullptr;
  auto close = window.standardWindowButton(platform::WindowButton::close);
  if (!close) return nullptr;
  auto titlebar = std::dynamic_pointer_cast<platform::Window>(close->window());
  if (!titlebar || titlebar.get() == &window || !titlebar->isVisible() || !(titlebar->alphaValue() > 0)) {
    return nullptr;
  }
  return titlebar;
}

// The pointer and the button frame are both converted to screen coordinates, because the button
// sits in a different window from the event. Disabled or hidden buttons are skipped, and close is
// checked before zoom.
std::shared_ptr<platform::Button> FullScreenTitlebarClickForwarder::buttonUnder(const platform::Event& event) {
  if (!event.window || !titlebarWindow(*event.window)) return nullptr;
  const platform::Point point = event.window->convertPointToScreen(event.locationInWindow());
  for (platform::WindowButton kind : kForwardedButtons) {
    auto button = event.window->standardWindowButton(kind);
    if (!button) continue;
    auto buttonWindow = std::dynamic_pointer_cast<platform::Window>(button->window());
    if (!buttonWindow || !button->isEnabled() || button->isHiddenOrHasHiddenAncestor()) continue;
    const platform::Rect onScreen =
        buttonWindow->convertRectToScreen(button->convertRectToView(button->bounds(), nullptr));
    if (onScreen.containsPoint(point)) return button;
  }
  return nullptr;
}

// Every type other than a left press or release is treated as a drag, which passes through unless
// a title-bar press is in progress.
std::shared_ptr<platform::Event> FullScreenTitlebarClickForwarder::handle(std::shared_ptr<platform::Event> event) {
  if (!event) return event;
  switch (event->type) {
    case platform::EventType::LeftMouseDown:
      return mouseDown(std::move(event));
    case platform::EventType::LeftMouseUp:
      return mouseUp(std::move(event));
    default:
      return mouseDragged(std::move(event));
  }
}

std::shared_ptr<platform::Event> FullScreenTitlebarClickForwarder::mouseDown(std::shared_ptr<platform::Event> event) {
  // Any highlight left by an earlier press without a release is cleared before the new press is
  // judged.
  if (pressedButton_) pressedButton_->highlight(false);
  isTitlebarPressed_ = false;
  if (event->window) {
    if (auto titlebar = titlebarWindow(*event->window)) {
      isTitlebarPressed_ =
          titlebar->frame().containsPoint(event->window->convertPointToScreen(event->locationInWindow()));
    }
  }
  pressedButton_ = isTitlebarPressed_ ? buttonUnder(*event) : nullptr;
  if (pressedButton_) pressedButton_->highlight(true);
  // A press in the title bar is taken even when no button is under it, so its drags and release
  // are taken too.
  return isTitlebarPressed_ ? nullptr : event;
}

std::shared_ptr<platform::Event> FullScreenTitlebarClickForwarder::mouseUp(std::shared_ptr<platform::Event> event) {
  if (!isTitlebarPressed_) return event;
  isTitlebarPressed_ = false;
  // A title-bar press that started off any button ends here with the release taken and no action
  // sent.
  if (!pressedButton_) return nullptr;
  std::shared_ptr<platform::Button> button = std::exchange(pressedButton_, nullptr);
  button->highlight(false);
  // The action is sent only when the release is over the same button and the button has a
  // non-empty action.
  if (buttonUnder(*event) == button && !button->action().empty()) {
    platform::Application::shared()->sendAction(button->action(), button->target(), button);
  }
  return nullptr;
}

std::shared_ptr<platform::Event> FullScreenTitlebarClickForwarder::mouseDragged(
    std::shared_ptr<platform::Event> event) {
  if (!isTitlebarPressed_) return event;
  if (!pressedButton_) return nullptr;
  pressedButton_->highlight(buttonUnder(*event) == pressedButton_);
  return nullptr;
}

}  // namespace earlink
