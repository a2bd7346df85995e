#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace platform {
class Window;
namespace runtime {
class Class;
class Object;
}  // namespace runtime
}  // namespace platform

namespace earlink {

// Closing the host's home window (class "UINSWindow") hides it instead, and a
// click on the Dock icon brings it back. Waits until the home window and its
// delegate exist, then replaces the delegate class's `windowShouldClose:`
// and wraps the application delegate class's reopen handler. The replaced
// methods stay for the rest of the process and hold nothing of this object.
// When something it needs is missing it logs and posts
// "co.orvane.macBridge.homeWindowCloseOverrideFailed". Main thread only.
class HomeWindowCloseOverride final : public std::enable_shared_from_this<HomeWindowCloseOverride> {
 public:
  // Installs at once when the home window is there, otherwise waits for it
  // to change occlusion, become key or become main.
  static std::shared_ptr<HomeWindowCloseOverride> make();
  ~HomeWindowCloseOverride();

  bool isInstalled() const { return isInstalled_; }

  // The first window of the application whose class name is exactly
  // "UINSWindow".
  static std::shared_ptr<platform::Window> findHomeWindow();
  // Brings the home window back: a hidden one is made key and ordered front
  // (true); a visible one on another Space is moved to the active one 0.5 s
  // later (false). False when there is none or nothing to do.
  static bool revealHomeWindow();
  static void scheduleMoveToActiveSpace(const std::shared_ptr<platform::Window>& window);

  struct Key {
   private:
    Key() = default;
    friend class HomeWindowCloseOverride;
  };
  explicit HomeWindowCloseOverride(Key) {}

 private:
  void observeWindows();
  void removeWindowObservers();
  void consider(const std::shared_ptr<platform::Window>& window);
  void reportUnrecognizedWindow(const platform::Window& window);
  static bool replaceWindowShouldClose(platform::runtime::Class& delegateClass);
  static void wrapReopenHandler(const platform::runtime::Object& applicationDelegate);

  std::vector<platform::NotificationCenter::Token> windowObservers_;
  bool isInstalled_ = false;
  bool hasLoggedUnrecognizedWindow_ = false;
  bool hasLoggedMissingWindowShouldClose_ = false;
};

}  // namespace earlink
