/*
 * Keeps one mutex-guarded state for the simulated window server: the attached screens and main
 * screen, the pointer location, the scripted window list with a log of its requests, a map of
 * window levels and the menu bar thickness. Setters change that state under the lock. Screen
 * changes then post the screen-parameters notification after the lock is released, so observers
 * that read screens() back do not block on the non-recursive mutex. Pointer moves store the
 * location first, then hand a fresh event to the app world's global or local dispatch.
 */
#include "platform/appkit/sim/ScreenWorld.h"

#include <algorithm>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::sim {

namespace {

// Built once on first use and never freed. resetLocked copies it into levels_, so setWindowLevel
// changes only the copy and reset restores these entries.
const std::map<std::int32_t, std::int32_t>& standardWindowLevels() {
  static const auto* levels = new std::map<std::int32_t, std::int32_t>{
      {cg::kBaseWindowLevelKey, 0},       {cg::kNormalWindowLevelKey, 0},       {cg::kFloatingWindowLevelKey, 3},
      {cg::kDockWindowLevelKey, 20},      {cg::kMainMenuWindowLevelKey, 24},    {cg::kStatusWindowLevelKey, 25},
      {cg::kPopUpMenuWindowLevelKey, 101}, {cg::kScreenSaverWindowLevelKey, 1000},
  };
  return *levels;
}

// A bare event carrying only a type and a location; no window or other field is set here.
std::shared_ptr<Event> pointerEvent(Point location, EventType type) {
  auto event = std::make_shared<Event>();
  event->type = type;
  event->locationX = location.x;
  event->locationY = location.y;
  return event;
}

}  // namespace

ScreenWorld& ScreenWorld::shared() {
  // Heap-allocated and never deleted, so the world stays reachable even while other static objects
  // are being destroyed.
  static ScreenWorld* world = new ScreenWorld;
  return *world;
}

ScreenWorld::ScreenWorld() { resetLocked(); }

void ScreenWorld::reset() {
  std::lock_guard lock(mutex_);
  resetLocked();
}

// The caller must hold mutex_. Example: a 24 pt menu bar on a 1440 x 900 frame at the origin gives
// a 1440 x 876 visible frame at the same origin, and the pointer starts at its centre (720, 450).
void ScreenWorld::resetLocked() {
  screens_ = {Screen::make(screenValues(1, Rect::make(0, 0, 1440, 900), 24))};
  main_ = screens_.front();
  mouse_ = Point{720, 450};
  windowList_ = plist::Value::array();
  windowListRequests_.clear();
  levels_ = standardWindowLevels();
  statusBarThickness_ = 24;
}

// ---- Screens -----------------------------------------------------------------

Screen::Values ScreenWorld::screenValues(std::uint32_t display, Rect frame, CGFloat menuBar) {
  Screen::Values values;
  values.frame = frame;
  // Only the height shrinks and the origin stays. With menuBar 0 the visible frame equals the
  // frame.
  values.visibleFrame = Rect::make(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height - menuBar);
  values.screenNumber = display;
  return values;
}

std::vector<std::shared_ptr<Screen>> ScreenWorld::setScreens(std::vector<Screen::Values> screens) {
  std::vector<std::shared_ptr<Screen>> made;
  // Screen objects are made before the lock is taken. The same pointers are stored and returned,
  // so callers can pass them to updateScreen or removeScreen later.
  for (auto& values : screens) made.push_back(Screen::make(std::move(values)));
  {
    std::lock_guard lock(mutex_);
    screens_ = made;
    main_ = made.empty() ? nullptr : made.front();
  }
  // Posted after the lock scope ends; with the mutex still held, an observer calling screens()
  // would deadlock.
  postScreenParametersChanged();
  return made;
}

void ScreenWorld::updateScreen(const std::shared_ptr<Screen>& screen, Screen::Values values) {
  if (!screen) return;
  // Compared before setValues overwrites the old scale. Only a change of scale leads to the
  // per-window notifications below.
  const bool scaleChanged = screen->backingScaleFactor() != values.backingScaleFactor;
  // No world lock is taken: the screen object itself changes, so every holder of this pointer sees
  // the new values.
  screen->setValues(std::move(values));
  postScreenParametersChanged();
  if (!scaleChanged) return;
  // The windows on the screen now draw at another scale.
  for (const auto& window : Application::shared()->windows()) {
    // Windows are matched by pointer identity, so a window on a different Screen object with equal
    // values is skipped.
    if (window->screen() != screen) continue;
    postObjectNotification(NotificationCenter::defaultCenter(), kWindowDidChangeBackingPropertiesNotification, window);
  }
}

void ScreenWorld::removeScreen(const std::shared_ptr<Screen>& screen) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(screens_.begin(), screens_.end(), screen);
    // An unknown or null screen changes nothing and posts no notification.
    if (it == screens_.end()) return;
    screens_.erase(it);
    if (main_ == screen) main_ = screens_.empty() ? nullptr : screens_.front();
  }
  postScreenParametersChanged();
}

void ScreenWorld::setMainScreen(std::shared_ptr<Screen> screen) {
  std::lock_guard lock(mutex_);
  main_ = std::move(screen);
}

std::vector<std::shared_ptr<Screen>> ScreenWorld::screens() const {
  std::lock_guard lock(mutex_);
  return screens_;
}

std::shared_ptr<Screen> ScreenWorld::mainScreen() const {
  std::lock_guard lock(mutex_);
  return main_;
}

void ScreenWorld::postScreenParametersChanged() {
  NotificationCenter::defaultCenter().post(kApplicationDidChangeScreenParametersNotification);
}

Rect ScreenWorld::displayBounds(cg::DirectDisplayID display) const {
  std::lock_guard lock(mutex_);
  if (screens_.empty()) return Rect{};
  // Global coordinates hang from the top left of the first screen.
  const CGFloat firstHeight = screens_.front()->frame().height();
  for (const auto& screen : screens_) {
    const Screen::Values values = screen->values();
    // A screen whose number is missing or not an unsigned integer never matches. If none match,
    // the result is an empty rect, the same as with no screens.
    auto number = plist::asUInt64(values.screenNumber);
    if (number && *number == display) return globalTopLeftFromScreen(values.frame, firstHeight);
  }
  return Rect{};
}

// ---- Pointer -----------------------------------------------------------------

void ScreenWorld::setMouseLocation(Point location) {
  std::lock_guard lock(mutex_);
  mouse_ = location;
}

Point ScreenWorld::mouseLocation() const {
  std::lock_guard lock(mutex_);
  return mouse_;
}

void ScreenWorld::movePointer(Point location, EventType type) {
  // The location is stored before dispatch, so a monitor reading mouseLocation() sees the new
  // point.
  setMouseLocation(location);
  AppKitWorld::shared().dispatchGlobalEvent(pointerEvent(location, type));
}

std::shared_ptr<Event> ScreenWorld::movePointerInApplication(Point location, EventType type) {
  setMouseLocation(location);
  return AppKitWorld::shared().dispatchLocalEvent(pointerEvent(location, type));
}

// ---- Window list and levels ---------------------------------------------------

void ScreenWorld::setWindowList(std::optional<plist::Value> list) {
  std::lock_guard lock(mutex_);
  windowList_ = std::move(list);
}

plist::Value ScreenWorld::windowEntry(const std::string& ownerName, int ownerPID, std::int32_t layer, Rect bounds,
                                      cg::WindowID number) {
  plist::Value entry = plist::Value::object();
  entry[cg::kWindowNumberKey] = number;
  entry[cg::kWindowOwnerNameKey] = ownerName;
  entry[cg::kWindowOwnerPIDKey] = ownerPID;
  entry[cg::kWindowLayerKey] = layer;
  entry[cg::kWindowBoundsKey] = cg::rectCreateDictionaryRepresentation(bounds);
  return entry;
}

std::vector<std::uint32_t> ScreenWorld::windowListRequests() const {
  std::lock_guard lock(mutex_);
  return windowListRequests_;
}

std::optional<plist::Value> ScreenWorld::windowList(std::uint32_t options, cg::WindowID) {
  std::lock_guard lock(mutex_);
  // Every call is logged, including ones answered with no list.
  windowListRequests_.push_back(options);
  return windowList_;
}

void ScreenWorld::setWindowLevel(std::int32_t key, std::int32_t level) {
  std::lock_guard lock(mutex_);
  levels_[key] = level;
}

std::int32_t ScreenWorld::windowLevel(std::int32_t key) const {
  std::lock_guard lock(mutex_);
  auto it = levels_.find(key);
  // Keys not in the map read as level 0.
  return it == levels_.end() ? 0 : it->second;
}

CGFloat ScreenWorld::statusBarThickness() const {
  std::lock_guard lock(mutex_);
  return statusBarThickness_;
}

void ScreenWorld::setStatusBarThickness(CGFloat thickness) {
  std::lock_guard lock(mutex_);
  statusBarThickness_ = thickness;
}

}  // namespace platform::sim
