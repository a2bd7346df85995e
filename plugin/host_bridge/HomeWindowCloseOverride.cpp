/*
 * Stops the home window from actually closing and keeps the Dock able to bring it back. The home
 * window's delegate class gets its windowShouldClose replaced so that the home window is hidden
 * through HomeWindowMotion and refuses to close. The application delegate's reopen handler is
 * wrapped so that a hidden home window is shown again. make observes key, main and occlusion
 * notifications and checks existing windows, and each window goes through consider until one
 * installation succeeds; then the observers are removed and isInstalled_ stops further attempts.
 * Each kind of failure is logged once and posted as macHomeWindowCloseOverrideFailed with a
 * reason.
 */
#include "plugin/host_bridge/HomeWindowCloseOverride.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/HomeWindowMotion.h"
#include "plugin/host_bridge/MacBridgeNotifications.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

constexpr std::string_view kHomeWindowClassName = "UINSWindow";

// The home window is recognised only by an exact match of its runtime class name with
// kHomeWindowClassName.
bool isHomeWindow(const rt::Object& window) { return rt::className(window) == kHomeWindowClassName; }

// The unqualified name of an object's class, as the log lines name types.
std::string typeName(const rt::Object& object) {
  // A name is cut after its last dot, so a qualified "Module.Type" becomes "Type"; a name without
  // a dot is returned whole.
  const std::string& name = rt::className(object);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The notification has no object; the only user info is the reason string.
void postFailure(const char* reason) {
  platform::plist::Value userInfo = platform::plist::Value::object();
  userInfo["reason"] = reason;
  platform::NotificationCenter::defaultCenter().post(macHomeWindowCloseOverrideFailed, nullptr, std::move(userInfo));
}

}  // namespace

std::shared_ptr<HomeWindowCloseOverride> HomeWindowCloseOverride::make() {
  // Observers are set up after make_shared, because weak_from_this needs an owning shared_ptr to
  // exist first.
  auto made = std::make_shared<HomeWindowCloseOverride>(Key());
  made->observeWindows();
  for (const auto& window : platform::Application::shared()->windows()) made->consider(window);
  return made;
}

HomeWindowCloseOverride::~HomeWindowCloseOverride() { removeWindowObservers(); }

void HomeWindowCloseOverride::observeWindows() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers hold only a weak reference, so they do not keep the override alive, and they do
  // nothing once it has been destroyed.
  std::weak_ptr<HomeWindowCloseOverride> weak = weak_from_this();
  for (const char* name : {platform::kWindowDidChangeOcclusionStateNotification,
                           platform::kWindowDidBecomeKeyNotification, platform::kWindowDidBecomeMainNotification}) {
    windowObservers_.push_back(
        center.addObserver(name, nullptr, platform::Queue::main(), [weak](const platform::Notification& n) {
          auto self = weak.lock();
          if (!self) return;
          if (auto window = std::dynamic_pointer_cast<platform::Window>(platform::notificationObject(n))) {
            self->consider(window);
          }
        }));
  }
}

void HomeWindowCloseOverride::removeWindowObservers() {
  for (auto token : windowObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  windowObservers_.clear();
}

void HomeWindowCloseOverride::consider(const std::shared_ptr<platform::Window>& window) {
  // Once installed, every later notification returns here at once.
  if (isInstalled_) return;
  rt::Id delegate = window->delegate();
  if (!isHomeWindow(*window) || !delegate) {
    reportUnrecognizedWindow(*window);
    return;
  }
  // A missing windowShouldClose leaves isInstalled_ false, so later home-window notifications try
  // again; only the log and the failure post are limited to once.
  if (!replaceWindowShouldClose(*delegate->getClass())) {
    if (!hasLoggedMissingWindowShouldClose_) {
      hasLoggedMissingWindowShouldClose_ = true;
      platform::nslog("[HomeWindowCloseOverride] {} has no windowShouldClose; closing the home window will quit Orvane",
                      typeName(*delegate));
      postFailure("window_should_close_missing");
    }
    return;
  }
  // The observers are removed only after a successful replacement, and the reopen handler is
  // wrapped only when the application has a delegate.
  isInstalled_ = true;
  removeWindowObservers();
  if (rt::Id applicationDelegate = platform::Application::shared()->delegate()) {
    wrapReopenHandler(*applicationDelegate);
  }
  platform::nslog("[HomeWindowCloseOverride] Installed on {}", typeName(*delegate));
}

void HomeWindowCloseOverride::reportUnrecognizedWindow(const platform::Window& window) {
  // Only the first titled window that is not a panel is reported; untitled windows and panels are
  // ignored.
  if (hasLoggedUnrecognizedWindow_ || !(window.styleMask() & platform::kWindowStyleMaskTitled) || window.isPanel()) {
    return;
  }
  hasLoggedUnrecognizedWindow_ = true;
  platform::nslog(
      "[HomeWindowCloseOverride] Not installed when {} appeared; if that is the home window, closing it will quit "
      "Orvane",
      typeName(window));
  postFailure("window_class_unrecognized");
}

bool HomeWindowCloseOverride::replaceWindowShouldClose(rt::Class& delegateClass) {
  const auto& selector = platform::kWindowShouldClose;
  auto method = rt::getInstanceMethod(delegateClass, selector.name());
  // Without a method and its type encoding there is nothing to replace, and the caller reports the
  // failure.
  if (!method || method->typeEncoding().empty()) return false;
  // What the class answered before, its own method or an inherited one. The
  // replacement goes on the delegate class itself, so a superclass and its
  // other subclasses keep theirs; windows other than the home window that
  // share the delegate class keep the former behaviour.
  rt::Imp former = rt::methodGetImplementation(*method);
  rt::replaceMethod(delegateClass, std::string(selector.name()),
                    selector.implementation([former](rt::Object& self, const rt::Id& sender) -> bool {
                      auto window = std::dynamic_pointer_cast<platform::Window>(sender);
                      // A close request for the home window hides it and answers false, so the
                      // window stays open; any other sender gets the former answer, or true when
                      // the call gives none.
                      if (window && isHomeWindow(*window)) {
                        HomeWindowMotion::shared()->hide(window);
                        return false;
                      }
                      return platform::kWindowShouldClose.call(former, self, sender).value_or(true);
                    }),
                    method->typeEncoding());
  return true;
}

void HomeWindowCloseOverride::wrapReopenHandler(const rt::Object& applicationDelegate) {
  const auto& selector = platform::kApplicationShouldHandleReopen;
  auto method = rt::getInstanceMethod(*applicationDelegate.getClass(), selector.name());
  if (!method || method->typeEncoding().empty()) {
    platform::nslog(
        "[HomeWindowCloseOverride] {} has no reopen handler to wrap; a Dock click will not show a closed home window",
        typeName(applicationDelegate));
    postFailure("reopen_handler_missing");
    return;
  }
  rt::Imp former = rt::methodGetImplementation(*method);
  rt::replaceMethod(
      *applicationDelegate.getClass(), std::string(selector.name()),
      selector.implementation([former](rt::Object& self, const rt::Id& sender, bool hasVisibleWindows) -> bool {
        auto home = findHomeWindow();
        // A hidden home window is shown and the former handler is skipped. A visible one on
        // another Space that is not minimised is scheduled to move first, and the former handler
        // still runs.
        if (home && !home->isVisible()) {
          home->makeKeyAndOrderFront(nullptr);
          return false;
        }
        if (home && !home->isOnActiveSpace() && !home->isMiniaturized()) scheduleMoveToActiveSpace(home);
        return platform::kApplicationShouldHandleReopen.call(former, self, sender, hasVisibleWindows).value_or(true);
      }),
      method->typeEncoding());
}

// Returns the first window in the application's window list whose class name matches.
std::shared_ptr<platform::Window> HomeWindowCloseOverride::findHomeWindow() {
  for (const auto& window : platform::Application::shared()->windows()) {
    if (isHomeWindow(*window)) return window;
  }
  return nullptr;
}

// Returns true only when a hidden home window was ordered front; scheduling a move to the active
// Space still returns false.
bool HomeWindowCloseOverride::revealHomeWindow() {
  auto home = findHomeWindow();
  if (!home) return false;
  if (!home->isVisible()) {
    home->makeKeyAndOrderFront(nullptr);
    return true;
  }
  if (!home->isOnActiveSpace() && !home->isMiniaturized()) scheduleMoveToActiveSpace(home);
  return false;
}

void HomeWindowCloseOverride::scheduleMoveToActiveSpace(const std::shared_ptr<platform::Window>& window) {
  HomeWindowMotion::shared()->scheduleMoveToActiveSpace(window);
}

}  // namespace earlink
