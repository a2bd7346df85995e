/*
 * Forwards simulation commands to the shared application object, its windows and the Apple event
 * manager, setting their private flags directly and reading back their counters and records.
 */
#include "platform/appkit/sim/WindowWorld.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Window.h"

namespace platform::sim {

void WindowWorld::reset() {
  Application::shared()->reset();
  AppleEventManager::shared().reset();
}

bool WindowWorld::clickDockIcon() {
  auto application = Application::shared();
  // Activation comes first, so the delegate is asked only after the application has been told to
  // activate.
  application->activate();
  bool hasVisibleWindows = false;
  // One visible window is enough to set the flag.
  for (const auto& window : application->windows()) hasVisibleWindows = hasVisibleWindows || window->isVisible();
  bool handle = true;
  if (auto delegate = application->delegate()) {
    // A delegate that gives no answer counts as YES.
    handle = kApplicationShouldHandleReopen.send(*delegate, application, hasVisibleWindows).value_or(true);
  }
  if (handle) ++application->defaultReopens_;
  return handle;
}

int WindowWorld::defaultReopenCount() { return Application::shared()->defaultReopens_; }

void WindowWorld::setActivationRefused(bool refused) { Application::shared()->activationRefused_ = refused; }

void WindowWorld::setActive(bool active) {
  if (active) {
    Application::shared()->activate();
  } else {
    // Only the flag is cleared; no other method of the application is called.
    Application::shared()->active_ = false;
  }
}

void WindowWorld::setOnActiveSpace(Window& window, bool onActiveSpace) { window.onActiveSpace_ = onActiveSpace; }

void WindowWorld::setFullScreenTransitionDuration(Window& window, std::optional<double> seconds) {
  window.fullScreenTransitionDuration_ = seconds;
}

void WindowWorld::setFullScreen(Window& window, bool fullScreen) { window.applyFullScreen(fullScreen); }

void WindowWorld::revealFullScreenTitlebar(Window& window, bool revealed) {
  auto titlebar = window.fullScreenTitlebarWindow();
  if (!titlebar) return;
  // Alpha and ordering change together, so a revealed title bar is both opaque and in front.
  titlebar->setAlphaValue(revealed ? 1 : 0);
  if (revealed) {
    titlebar->orderFront(nullptr);
  } else {
    titlebar->orderOut(nullptr);
  }
}

bool WindowWorld::typeKeyEquivalent(const std::string& characters, std::uint64_t modifierFlags) {
  return Application::shared()->performKeyEquivalent(characters, modifierFlags);
}

std::shared_ptr<Event> WindowWorld::sendMouseEvent(EventType type, const std::shared_ptr<Window>& window,
                                                   Point location) {
  auto event = Event::mouseEvent(type, window, location);
  Application::shared()->sendEvent(event);
  // Null for a null window, or when the window's last received event is not this one, as when a
  // monitor consumed it.
  if (!window || !window->lastReceivedEventIs(event)) return nullptr;
  return event;
}

std::shared_ptr<AppleEventManager::Delivery> WindowWorld::sendAppleEvent(FourCharCode eventClass,
                                                                         FourCharCode eventID) {
  return AppleEventManager::shared().dispatch(eventClass, eventID);
}

std::shared_ptr<AppleEventManager::Delivery> WindowWorld::sendQuitAppleEvent() {
  return sendAppleEvent(kCoreEventClass, kAEQuitApplication);
}

void WindowWorld::setSuspensionGivesIdentifier(bool gives) { AppleEventManager::shared().givesSuspensionIDs_ = gives; }

int WindowWorld::resumeCallCount() { return AppleEventManager::shared().resumeCalls_; }

std::vector<WindowWorld::Termination> WindowWorld::terminations() {
  std::vector<Termination> out;
  // Only the time and the current Apple event are copied out.
  for (const auto& t : Application::shared()->terminations_) out.push_back({t.time, t.currentAppleEvent});
  return out;
}

}  // namespace platform::sim
