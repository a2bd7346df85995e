#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/WindowServer.h"
#include "platform/foundation/Plist.h"
#include "platform/quartz/Geometry.h"

// The simulated window server: attached screens and the main screen, the
// pointer, the on-screen window list of every application, window levels and
// the menu bar's thickness. The window list and display bounds may be read
// from any thread.
namespace platform::sim {

class ScreenWorld {
 public:
  static ScreenWorld& shared();

  // One 1440 x 900 screen, display 1, scale 2, with a 24 pt menu bar; it is
  // the main screen. The pointer at its middle; an empty window list; the
  // standard window levels; no records.
  void reset();

  // ---- Screens -------------------------------------------------------------
  // Replaces every screen by new ones in this order; the first becomes the
  // main screen (none without screens). Posts the did-change-screen-parameters
  // notification on the calling thread.
  std::vector<std::shared_ptr<Screen>> setScreens(std::vector<Screen::Values> screens);
  // A screen of `frame` with the menu bar taken off the top of its visible
  // frame when `menuBar` is set, and "NSScreenNumber" = `display`.
  static Screen::Values screenValues(std::uint32_t display, Rect frame, CGFloat menuBar = 0);
  // Changes an attached screen in place (the object keeps its identity) and
  // posts the notification.
  void updateScreen(const std::shared_ptr<Screen>& screen, Screen::Values values);
  // Detaches one screen and posts the notification. The main screen moves to
  // the first remaining screen.
  void removeScreen(const std::shared_ptr<Screen>& screen);
  // Null: no main screen (also while screens are attached).
  void setMainScreen(std::shared_ptr<Screen> screen);

  // ---- Pointer -------------------------------------------------------------
  // Moves the pointer without an event.
  void setMouseLocation(Point location);
  // The pointer moves to `location` over another application or the desktop:
  // global monitors see an event of `type` with the location in screen
  // coordinates and no window.
  void movePointer(Point location, EventType type = EventType::MouseMoved);
  // The pointer moves over this application: local monitors see the event.
  // What they left of it.
  std::shared_ptr<Event> movePointerInApplication(Point location, EventType type = EventType::MouseMoved);

  // ---- Window list and levels ---------------------------------------------
  // What the window list answers from now on; none: the window server does
  // not answer.
  void setWindowList(std::optional<plist::Value> list);
  // One window of the list.
  static plist::Value windowEntry(const std::string& ownerName, int ownerPID, std::int32_t layer, Rect bounds,
                                  cg::WindowID number = 0);
  // The options of every window-list request, in order.
  std::vector<std::uint32_t> windowListRequests() const;
  void setWindowLevel(std::int32_t key, std::int32_t level);

  CGFloat statusBarThickness() const;
  void setStatusBarThickness(CGFloat thickness);

  // ---- Used by the stand-in classes ---------------------------------------
  std::vector<std::shared_ptr<Screen>> screens() const;
  std::shared_ptr<Screen> mainScreen() const;
  Point mouseLocation() const;
  std::optional<plist::Value> windowList(std::uint32_t options, cg::WindowID relativeToWindow);
  std::int32_t windowLevel(std::int32_t key) const;
  Rect displayBounds(cg::DirectDisplayID display) const;

 private:
  ScreenWorld();
  void resetLocked();
  static void postScreenParametersChanged();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Screen>> screens_;
  std::shared_ptr<Screen> main_;
  Point mouse_;
  std::optional<plist::Value> windowList_;
  std::vector<std::uint32_t> windowListRequests_;
  std::map<std::int32_t, std::int32_t> levels_;
  CGFloat statusBarThickness_ = 24;
};

}  // namespace platform::sim
