#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Object.h"

namespace platform {

class Event;
class Menu;
class Window;

namespace runtime {
class Class;
}
namespace sim {
class WindowWorld;
}

// This process's application object: its windows, main menu, delegate,
// activation, actions and events. A runtime object of class "NSApplication"
// (actions with no target end here, `terminate:` among them). Main thread
// only.
class Application final : public runtime::Object {
 public:
  static std::shared_ptr<Application> shared();
  static const std::shared_ptr<runtime::Class>& runtimeClass();

  // The windows in the order they were made, ordered out or not, until they
  // are closed: the application keeps them alive until then.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  std::shared_ptr<Window> mainWindow() const { return mainWindow_.lock(); }

  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

  // Held weakly, as on the desktop. Asked
  // `applicationShouldHandleReopen:hasVisibleWindows:` through the runtime.
  runtime::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const runtime::Id& delegate) { delegate_ = delegate; }

  bool isActive() const { return active_; }
  // Makes the application active, unless the simulation refuses it; posts
  // did-become-active when it changes.
  void activate();

  // Quits: recorded by the simulation (with the Apple event current at that
  // moment) instead of ending the process.
  void terminate(const runtime::Id& sender);

  // Sends `action` with `sender` to `target`; without a target, to the key
  // window, its delegate, the application and the application's delegate,
  // the first that responds. Whether someone took it.
  bool sendAction(std::string_view action, const runtime::Id& target, const runtime::Id& sender);

  // Takes the window out of the Windows menu.
  void removeWindowsItem(const std::shared_ptr<Window>& window);
  // Whether the Windows menu lists the window.
  bool isInWindowsMenu(const Window& window) const;

  // Installs the default quit Apple event handler (which sends `terminate:`)
  // and posts did-finish-launching. Once.
  void finishLaunching();
  bool isLaunched() const { return launched_; }

  // Passes the event through the local monitors, then to its window, as the
  // event loop does.
  void sendEvent(std::shared_ptr<Event> event);
  // A key equivalent typed while the application is active: the first menu
  // item of the main menu (at any depth) whose key equivalent and modifier
  // mask match gets its action sent. Whether one did.
  bool performKeyEquivalent(const std::string& characters, std::uint64_t modifierFlags);

  // Only shared() can name the key.
  class Key {
    Key() = default;
    friend class Application;
  };
  explicit Application(Key);

 private:
  friend class Window;
  friend class sim::WindowWorld;

  void addWindow(const std::shared_ptr<Window>& window);
  void removeWindow(const Window& window);
  void windowBecameKey(const std::shared_ptr<Window>& window);
  void windowResignedKey(const Window& window);
  int nextWindowNumber() { return nextWindowNumber_++; }
  void handleDefaultQuit();
  void reset();

  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::weak_ptr<Window> mainWindow_;
  std::shared_ptr<Menu> mainMenu_;
  std::weak_ptr<runtime::Object> delegate_;
  bool active_ = true;
  bool activationRefused_ = false;
  bool launched_ = false;
  int nextWindowNumber_ = 1;
  int defaultReopens_ = 0;
  struct Termination {
    double time;
    runtime::Id currentAppleEvent;
  };
  std::vector<Termination> terminations_;
};

}  // namespace platform
