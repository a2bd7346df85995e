#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Event.h"
#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"

// Simulation control of the application's windows, menus, Dock icon and Apple
// events: what the user and the system do to this application. Main thread
// only.
namespace platform::sim {

class WindowWorld {
 public:
  // No windows, no main menu, no delegate, active, not launched, no event
  // handlers or suspensions, no records; things attached to the application
  // object are dropped.
  static void reset();

  // The user clicks the application's Dock icon: the application becomes
  // active, then its delegate is asked
  // `applicationShouldHandleReopen:hasVisibleWindows:`; with no delegate or a
  // YES the application does its own reopen handling. Whether it did.
  static bool clickDockIcon();
  // Default reopen handlings so far.
  static int defaultReopenCount();

  // Every later `activate` leaves the application inactive.
  static void setActivationRefused(bool refused);
  static void setActive(bool active);

  // The user switches Spaces: the window stays where it is, so it is no
  // longer (or again) on the active Space.
  static void setOnActiveSpace(Window& window, bool onActiveSpace);
  // How long the window's full-screen transitions take; none: they never
  // finish.
  static void setFullScreenTransitionDuration(Window& window, std::optional<double> seconds);
  // Puts the window in full screen (or out of it) at once, without a
  // notification: the style bit and where its title bar is shown.
  static void setFullScreen(Window& window, bool fullScreen);
  // The pointer at the top of the screen reveals a full-screen window's
  // title bar: its title-bar window is ordered front and opaque (or hidden
  // again).
  static void revealFullScreenTitlebar(Window& window, bool revealed);

  // A key equivalent typed with the modifiers (see MenuItem.h).
  static bool typeKeyEquivalent(const std::string& characters, std::uint64_t modifierFlags);
  // A mouse event for `window` at `location` in its coordinates, sent through
  // the application. What reached the window (null when a monitor took it).
  static std::shared_ptr<Event> sendMouseEvent(EventType type, const std::shared_ptr<Window>& window, Point location);

  // Another process sends this application an Apple event; handled at once
  // on the main thread. The delivery tells whether and when it was answered.
  static std::shared_ptr<AppleEventManager::Delivery> sendAppleEvent(FourCharCode eventClass, FourCharCode eventID);
  static std::shared_ptr<AppleEventManager::Delivery> sendQuitAppleEvent();
  // Every later suspension is given no identifier.
  static void setSuspensionGivesIdentifier(bool gives);
  static int resumeCallCount();

  // Each `terminate:`, with the time and the Apple event current then.
  struct Termination {
    double time;
    runtime::Id currentAppleEvent;
  };
  static std::vector<Termination> terminations();
};

}  // namespace platform::sim
