// MacBridge's application-shell selectors: the Windows menu, activation, the
// home window, and the window and quit overrides it installs once each.
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "plugin/host_bridge/FullScreenTitlebarClickForwarder.h"
#include "plugin/host_bridge/HomeWindowCloseOverride.h"
#include "plugin/host_bridge/LeftoverNestedSheetCloser.h"
#include "plugin/host_bridge/MacBridge.h"
#include "plugin/host_bridge/QuitCommandOverride.h"

namespace earlink {

namespace {

// Left-mouse down, up and dragged.
constexpr platform::EventMask kTitlebarClickMask = 0x46;

}  // namespace

// Excludes the window in two ways: the flag keeps it out of the Windows menu from now on, and the
// removal clears any item the menu already lists for it.
void MacBridge::excludeFromWindowsMenu(const std::shared_ptr<platform::Window>& window) {
  window->setExcludedFromWindowsMenu(true);
  platform::Application::shared()->removeWindowsItem(window);
}

void MacBridge::excludeAppWindowsFromWindowsMenu() {
  // A non-empty observer list means an earlier call has run, so later calls return here and never
  // add duplicate observers.
  if (!windowsMenuExclusionObservers_.empty()) return;
  // Windows that exist now are handled directly; the two observers below catch windows that become
  // key or main later.
  for (const auto& window : platform::Application::shared()->windows()) excludeFromWindowsMenu(window);
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers capture the bridge only weakly, so the notification centre does not keep it
  // alive; once it is gone, each notification is ignored.
  std::weak_ptr<MacBridge> weak = std::static_pointer_cast<MacBridge>(shared_from_this());
  for (const char* name : {platform::kWindowDidBecomeKeyNotification, platform::kWindowDidBecomeMainNotification}) {
    windowsMenuExclusionObservers_.push_back(
        center.addObserver(name, nullptr, platform::Queue::main(), [weak](const platform::Notification& n) {
          if (weak.expired()) return;
          // Notifications whose object is not a window are skipped.
          if (auto window = std::dynamic_pointer_cast<platform::Window>(platform::notificationObject(n))) {
            excludeFromWindowsMenu(window);
          }
        }));
  }
}

// Brings the application forward by several routes in turn: it reveals the home window, unhides,
// activates through both the running application and the application object, and then asks
// Workspace to open its own bundle with activation on. A failure on that last route is only
// logged.
void MacBridge::activateApp() {
  HomeWindowCloseOverride::revealHomeWindow();
  auto current = platform::RunningApplication::current();
  current->unhide();
  current->activateWithOptions(platform::kApplicationActivateAllWindows);
  platform::Application::shared()->activate();
  platform::WorkspaceOpenConfiguration configuration;
  configuration.activates = true;
  // The reopen only serves to foreground the application, so it is kept out of recent items.
  configuration.addsToRecentItems = false;
  platform::Workspace::shared().openApplicationAtURL(
      current->bundleURL().value_or(""), configuration,
      [](std::shared_ptr<platform::RunningApplication>, std::optional<std::string> error) {
        if (error) platform::nslog("Failed to foreground app through Launch Services: {}", *error);
      });
}

void MacBridge::overrideQuitCommand(QuitRequestHandler handler) {
  // A missing block would leave every quit request with nobody to let it
  // go ahead, so it installs nothing.
  if (quitCommandOverride_ || !handler) return;
  // The wrapper makes the host's handler always run on the main thread: it is called directly
  // there, and otherwise posted to the main queue with its proceed block.
  quitCommandOverride_ = QuitCommandOverride::make([handler = std::move(handler)](ProceedBlock proceed) {
    if (platform::Thread::isMainThread()) {
      handler(std::move(proceed));
    } else {
      // The handler is copied into the posted block so the wrapper can serve later quit requests.
      platform::Queue::main()->async([handler, proceed = std::move(proceed)] { handler(proceed); });
    }
  });
}

void MacBridge::hideHomeWindowInsteadOfClosing() {
  // Only the first call makes the override; later calls keep it.
  if (!homeWindowCloseOverride_) homeWindowCloseOverride_ = HomeWindowCloseOverride::make();
}

void MacBridge::closeLeftoverNestedSheets() {
  // Only the first call makes the closer; later calls keep it.
  if (!leftoverNestedSheetCloser_) leftoverNestedSheetCloser_ = LeftoverNestedSheetCloser::make();
}

void MacBridge::forwardFullScreenTitlebarClicks() {
  if (fullScreenTitlebarClickForwarder_) return;
  auto forwarder = FullScreenTitlebarClickForwarder::make();
  // The monitor's closure holds the forwarder weakly, so once the forwarder is gone every matching
  // event passes through unchanged.
  std::weak_ptr<FullScreenTitlebarClickForwarder> weak = forwarder;
  forwarder->setEventMonitor(platform::Event::addLocalMonitorForEventsMatchingMask(
      kTitlebarClickMask, [weak](std::shared_ptr<platform::Event> event) {
        auto live = weak.lock();
        // Whatever `handle` returns is what the application receives in place of the event.
        return live ? live->handle(std::move(event)) : event;
      }));
  // The forwarder is stored only after its monitor is attached, so the guard above never sees one
  // half set up.
  fullScreenTitlebarClickForwarder_ = std::move(forwarder);
}

// Unlike `activateApp`, this only reveals the home window and does not activate or unhide the
// application.
void MacBridge::showHomeWindow() { HomeWindowCloseOverride::revealHomeWindow(); }

}  // namespace earlink
