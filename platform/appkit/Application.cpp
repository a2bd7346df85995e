/*
 * Implements the application object: registers the "NSApplication" runtime class with `terminate:`
 * and the default quit handler, keeps the window list and the weakly held key and main windows
 * with their notifications, routes actions along a fixed responder chain, matches key equivalents
 * through the main menu, and records terminations instead of exiting. Window and the simulation
 * world reach the private hooks as friends.
 */
#include "platform/appkit/Application.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/Clock.h"
#include "platform/runtime/Runtime.h"

namespace platform {

namespace {

constexpr const char* kDefaultQuitHandlerSelector = "handleDefaultQuitAppleEvent:withReply:";

// The first item of `menu`, at any depth, with this key equivalent.
std::shared_ptr<MenuItem> findKeyEquivalent(const Menu& menu, const std::string& characters,
                                            std::uint64_t modifiers) {
  // Only the shift, control, option and command bits are compared; any other bits in either mask
  // are ignored.
  constexpr std::uint64_t kDeviceIndependent =
      kEventModifierFlagShift | kEventModifierFlagControl | kEventModifierFlagOption | kEventModifierFlagCommand;
  for (const auto& item : menu.items()) {
    // An item with a submenu is never matched itself: its submenu is searched depth-first, then
    // the search goes on with the next sibling.
    if (auto submenu = item->submenu()) {
      if (auto found = findKeyEquivalent(*submenu, characters, modifiers)) return found;
      continue;
    }
    // Disabled items and empty key equivalents never match; characters must be equal exactly.
    if (item->isEnabled() && !item->keyEquivalent().empty() && item->keyEquivalent() == characters &&
        (item->keyEquivalentModifierMask() & kDeviceIndependent) == (modifiers & kDeviceIndependent)) {
      return item;
    }
  }
  return nullptr;
}

}  // namespace

const std::shared_ptr<runtime::Class>& Application::runtimeClass() {
  // Registered once and never freed; `terminate:` and the default quit selector both forward to
  // this object's methods.
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSApplication",
      .superclass = runtime::rootClass(),
      .protocols = {},
      .methods =
          {
              {"terminate:",
               runtime::implementationWithBlock(
                   [](Application& self, runtime::Id sender) { self.terminate(sender); }),
               std::string(kActionTypeEncoding)},
              {kDefaultQuitHandlerSelector,
               runtime::implementationWithBlock(
                   [](Application& self, runtime::Id, runtime::Id) { self.handleDefaultQuit(); }),
               std::string(kAppleEventHandlerTypeEncoding)},
          },
      // There is one application object; `init` answers it.
      .init = []() -> runtime::Id { return Application::shared(); },
  }));
  return *cls;
}

std::shared_ptr<Application> Application::shared() {
  static const auto* application = new std::shared_ptr<Application>(std::make_shared<Application>(Key()));
  return *application;
}

Application::Application(Key) : Object(runtimeClass()) {}

std::vector<std::shared_ptr<Window>> Application::windows() const { return windows_; }

void Application::addWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

void Application::removeWindow(const Window& window) {
  // Matched by address, since callers hold only a reference.
  std::erase_if(windows_, [&](const std::shared_ptr<Window>& listed) { return listed.get() == &window; });
}

// Key and main change independently: a window that cannot become main (a panel, say) becomes key
// while the old main window stays main and no main notifications are posted.
void Application::windowBecameKey(const std::shared_ptr<Window>& window) {
  auto& center = NotificationCenter::defaultCenter();
  auto previousKey = keyWindow();
  if (previousKey != window) {
    keyWindow_ = window;
    // Resign is posted before become, so observers see the old window leave first.
    if (previousKey) postObjectNotification(center, kWindowDidResignKeyNotification, previousKey);
    postObjectNotification(center, kWindowDidBecomeKeyNotification, window);
  }
  auto previousMain = mainWindow();
  if (window->canBecomeMainWindow() && previousMain != window) {
    mainWindow_ = window;
    if (previousMain) postObjectNotification(center, kWindowDidResignMainNotification, previousMain);
    postObjectNotification(center, kWindowDidBecomeMainNotification, window);
  }
}

void Application::windowResignedKey(const Window& window) {
  auto& center = NotificationCenter::defaultCenter();
  // A window that is neither key nor main posts nothing.
  if (auto key = keyWindow(); key.get() == &window) {
    keyWindow_.reset();
    postObjectNotification(center, kWindowDidResignKeyNotification, key);
  }
  if (auto main = mainWindow(); main.get() == &window) {
    mainWindow_.reset();
    postObjectNotification(center, kWindowDidResignMainNotification, main);
  }
}

void Application::activate() {
  // Already active or refused: nothing changes and nothing is posted.
  if (activationRefused_ || active_) return;
  active_ = true;
  postObjectNotification(NotificationCenter::defaultCenter(), kApplicationDidBecomeActiveNotification,
                         shared_from_this());
}

void Application::terminate(const runtime::Id&) {
  // A quit through the default handler records the quit event; a `terminate:` action outside any
  // handler records null.
  terminations_.push_back({uptime(), AppleEventManager::shared().currentAppleEvent()});
}

bool Application::sendAction(std::string_view action, const runtime::Id& target, const runtime::Id& sender) {
  // An empty action fails without sending anything.
  if (action.empty()) return false;
  const ActionSelector selector = actionSelector(action);
  // An explicit target is sent to directly, without the respondsToSelector check, and its answer
  // returned.
  if (target) return selector.send(*target, sender);
  std::vector<runtime::Id> chain;
  if (auto key = keyWindow()) {
    chain.push_back(key);
    // The key window's delegate and the application's delegate may be null; the loop skips null
    // entries.
    chain.push_back(key->delegate());
  }
  chain.push_back(shared_from_this());
  chain.push_back(delegate());
  for (const auto& responder : chain) {
    // Only the first responder that responds is sent to; later ones are never asked.
    if (responder && runtime::respondsToSelector(*responder, action)) return selector.send(*responder, sender);
  }
  return false;
}

void Application::removeWindowsItem(const std::shared_ptr<Window>& window) {
  // Clears only the listing flag; the window stays in windows_.
  if (window) window->listedInWindowsMenu_ = false;
}

bool Application::isInWindowsMenu(const Window& window) const {
  return window.listedInWindowsMenu_ && !window.excludedFromWindowsMenu_;
}

void Application::finishLaunching() {
  // Guarded so the handler and notification happen only once; the manager holds the application
  // weakly, and shared() keeps it alive.
  if (launched_) return;
  launched_ = true;
  AppleEventManager::shared().setEventHandler(shared_from_this(), kDefaultQuitHandlerSelector, kCoreEventClass,
                                              kAEQuitApplication);
  postObjectNotification(NotificationCenter::defaultCenter(), kApplicationDidFinishLaunchingNotification,
                         shared_from_this());
}

void Application::handleDefaultQuit() { terminate(nullptr); }

void Application::sendEvent(std::shared_ptr<Event> event) {
  // Local monitors may replace or swallow the event; a null event or one without a window goes
  // nowhere.
  event = sim::AppKitWorld::shared().dispatchLocalEvent(std::move(event));
  if (event && event->window) event->window->receiveEvent(event);
}

bool Application::performKeyEquivalent(const std::string& characters, std::uint64_t modifierFlags) {
  if (!mainMenu_) return false;
  auto item = findKeyEquivalent(*mainMenu_, characters, modifierFlags);
  if (!item) return false;
  // The item is the sender; an item without a target has its action go through the responder
  // chain.
  return sendAction(item->action(), item->target(), item);
}

void Application::reset() {
  // active_ returns to true, while nextWindowNumber_ is kept so window numbers keep increasing
  // across resets.
  windows_.clear();
  keyWindow_.reset();
  mainWindow_.reset();
  mainMenu_.reset();
  delegate_.reset();
  active_ = true;
  activationRefused_ = false;
  launched_ = false;
  terminations_.clear();
  defaultReopens_ = 0;
  removeAssociatedObjects();
}

}  // namespace platform
