/*
 * Keeps the displays' geometry and the Dock's placement current. refresh reads the screens on the
 * main thread and hands them to the serial probe queue, where probeDock finds the Dock window in
 * the window-server list and then its Accessibility list. The result goes back to the main queue,
 * where apply stores it. A generation counter shared by refresh, stop and apply drops results that
 * stop has superseded, and two pending flags fold requests made during a probe into one later
 * probe. When the Dock list cannot be read, the edge is guessed from how far visible frames sit
 * inside full frames. apply calls the onChange block only when the screens or the Dock state
 * differ from the last applied ones.
 */
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/WindowServer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Plist.h"

namespace earlink {

namespace ax = platform::ax;
namespace cg = platform::cg;
using platform::CGFloat;
using platform::Rect;
using Geometry = HotkeyIndicatorScreenGeometryMonitor::Geometry;

namespace {

// Compared for exact equality with each window entry's owner name.
constexpr char kDockOwnerName[] = "Dock";
// Below the Dock's application element: its children and their children.
constexpr int kDockListSearchDepth = 2;

// The screen whose display bounds share the largest area with `rect`; the
// earlier one on equal areas; none when no screen touches it.
const Geometry* bestScreenForRect(const Rect& rect, const std::vector<Geometry>& screens) {
  const Geometry* best = nullptr;
  CGFloat bestArea = 0;
  for (const Geometry& screen : screens) {
    const Rect overlap = rect.intersection(screen.quartzFrame);
    if (overlap.isEmpty()) continue;
    // Example: a 100×50 rect that covers 100×20 of screen A and 100×30 of screen B scores 2000 on
    // A and 3000 on B, so B is chosen.
    const CGFloat area = overlap.width() * overlap.height();
    if (!best || area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  return best;
}

// Room the visible frame leaves on `edge`, in screen coordinates with the origin at the bottom
// left, so bottom compares minY values. Example: frame minY 0 and visibleFrame minY 70 give 70. A
// negative difference becomes 0.
CGFloat dockInset(HotkeyIndicatorDockEdge edge, const Geometry& screen) {
  CGFloat inset = 0;
  switch (edge) {
    case HotkeyIndicatorDockEdge::bottom: inset = screen.visibleFrame.minY() - screen.frame.minY(); break;
    case HotkeyIndicatorDockEdge::left: inset = screen.visibleFrame.minX() - screen.frame.minX(); break;
    case HotkeyIndicatorDockEdge::right: inset = screen.frame.maxX() - screen.visibleFrame.maxX(); break;
  }
  // `max` keeps 0 for a NaN inset as well.
  return std::max<CGFloat>(inset, 0);
}

// The largest inset for `edge` over all screens; 0 for an empty list.
CGFloat largestDockInset(HotkeyIndicatorDockEdge edge, const std::vector<Geometry>& screens) {
  CGFloat largest = 0;
  for (const Geometry& screen : screens) largest = std::max(largest, dockInset(edge, screen));
  return largest;
}

// Where the Dock probably is when its list cannot be read: the edge the
// screens' visible frames leave the most room at.
HotkeyIndicatorDockPlacement fallbackDockPlacement(std::uint32_t displayID, const std::vector<Geometry>& screens) {
  // Bottom comes first, and the strict comparison keeps the earlier edge on ties, so when every
  // inset is 0 the result is bottom with clearance 0. Example: insets bottom 0, left 64, right 0
  // give left, 64.
  constexpr std::array edges{HotkeyIndicatorDockEdge::bottom, HotkeyIndicatorDockEdge::left,
                             HotkeyIndicatorDockEdge::right};
  HotkeyIndicatorDockEdge bestEdge = edges[0];
  CGFloat bestValue = largestDockInset(bestEdge, screens);
  for (HotkeyIndicatorDockEdge edge : edges) {
    const CGFloat value = largestDockInset(edge, screens);
    if (value > bestValue) {
      bestEdge = edge;
      bestValue = value;
    }
  }
  // The display is the Dock window's screen, even when the winning inset was measured on another
  // screen.
  return HotkeyIndicatorDockPlacement{displayID, bestEdge, bestValue};
}

// The owner pid after the range check, and the display of the screen the window overlaps most.
struct DockWindow {
  int processIdentifier = 0;
  std::uint32_t displayID = 0;
};

// Whether the window list could be read, and the first on-screen Dock window
// at the Dock's level that lies on a screen.
struct DockWindowSearch {
  bool listReadable = false;
  std::optional<DockWindow> window;
};

// Rejects a rectangle with any NaN or infinite component, so the overlap areas and placement built
// from it work only on real numbers.
std::optional<Rect> finiteRect(const platform::plist::Value& dictionary) {
  std::optional<Rect> rect = cg::rectMakeWithDictionaryRepresentation(dictionary);
  if (!rect) return std::nullopt;
  if (!std::isfinite(rect->origin.x) || !std::isfinite(rect->origin.y) || !std::isfinite(rect->size.width) ||
      !std::isfinite(rect->size.height)) {
    return std::nullopt;
  }
  return rect;
}

DockWindowSearch findDockWindow(const std::vector<Geometry>& screens) {
  DockWindowSearch search;
  std::optional<platform::plist::Value> list = cg::windowListCopyWindowInfo(
      cg::kWindowListOptionOnScreenOnly | cg::kWindowListExcludeDesktopElements, cg::kNullWindowID);
  // A missing or non-array list leaves listReadable false, so probeDock reports unknown rather
  // than hidden.
  if (!list || !list->is_array()) return search;
  for (const auto& entry : *list) {
    // A single entry that is not a dictionary makes the whole list count as unreadable.
    if (!entry.is_object()) return search;
  }
  search.listReadable = true;
  const std::int32_t dockLevel = cg::windowLevelForKey(cg::kDockWindowLevelKey);
  for (const auto& entry : *list) {
    if (platform::plist::getString(entry, cg::kWindowOwnerNameKey) != kDockOwnerName) continue;
    // A missing layer reads as an empty optional, which compares unequal to dockLevel, so that
    // entry is skipped.
    if (platform::plist::getInt64(entry, cg::kWindowLayerKey) != dockLevel) continue;
    std::optional<std::int64_t> pid = platform::plist::getInt64(entry, cg::kWindowOwnerPIDKey);
    // The range check makes the later narrowing to int lossless.
    if (!pid || *pid < 0 || *pid > INT32_MAX) continue;
    const platform::plist::Value* boundsValue = platform::plist::getDictionary(entry, cg::kWindowBoundsKey);
    std::optional<Rect> bounds = boundsValue ? finiteRect(*boundsValue) : std::nullopt;
    if (!bounds) continue;
    const Geometry* screen = bestScreenForRect(*bounds, screens);
    // A Dock window that touches no screen is skipped, and the search goes on.
    if (!screen) continue;
    search.window = DockWindow{static_cast<int>(*pid), screen->displayID};
    // The first qualifying entry in the window server's order wins.
    return search;
  }
  return search;
}

// Depth-first search for the first element whose role is AXList. It checks the application at
// depth 0, its children at 1 and their children at 2, but it does not descend below depth 2.
std::shared_ptr<ax::UIElement> findDockList(const std::shared_ptr<ax::UIElement>& element, int depth) {
  ax::Value role;
  if (element->copyAttributeValue("AXRole", role) == ax::Error::Success && role.string() &&
      *role.string() == u"AXList") {
    return element;
  }
  if (depth >= kDockListSearchDepth) return nullptr;
  ax::Value children;
  if (element->copyAttributeValue("AXChildren", children) != ax::Error::Success || !children.array()) return nullptr;
  for (const ax::Value& child : *children.array()) {
    std::shared_ptr<ax::UIElement> childElement = child.element();
    if (!childElement) continue;
    if (auto found = findDockList(childElement, depth + 1)) return found;
  }
  return nullptr;
}

// The Dock list's rectangle in global coordinates, when Accessibility shows
// one larger than a line in both directions.
std::optional<Rect> readDockListRect(int processIdentifier) {
  // The application element is passed to findDockList as it is; findDockList reads attributes from
  // it directly.
  std::shared_ptr<ax::UIElement> list = findDockList(ax::UIElement::createApplication(processIdentifier), 0);
  if (!list) return std::nullopt;
  ax::Value position;
  ax::Value size;
  if (list->copyAttributeValue("AXPosition", position) != ax::Error::Success) return std::nullopt;
  if (list->copyAttributeValue("AXSize", size) != ax::Error::Success) return std::nullopt;
  std::optional<platform::Point> origin = position.point();
  std::optional<platform::Size> extent = size.size();
  if (!origin || !extent) return std::nullopt;
  // Written so that a NaN size fails too.
  if (!(extent->width > 1 && extent->height > 1)) return std::nullopt;
  // Position and size as Accessibility reports them: global coordinates with the origin at the top
  // left, which matches quartzFrame.
  return Rect{*origin, *extent};
}

HotkeyIndicatorDockState placementFromDockList(const Rect& list, std::uint32_t windowDisplayID,
                                               const std::vector<Geometry>& screens) {
  // A list that is nowhere cannot be on a screen; never let a NaN through.
  if (!std::isfinite(list.origin.x) || !std::isfinite(list.origin.y)) return HotkeyIndicatorDockState::hidden();
  // The list's screen is the one it overlaps most. If it overlaps none, the screen of the Dock
  // window found earlier is used instead.
  const Geometry* screen = bestScreenForRect(list, screens);
  if (!screen) {
    auto it = std::find_if(screens.begin(), screens.end(),
                           [windowDisplayID](const Geometry& g) { return g.displayID == windowDisplayID; });
    if (it == screens.end()) return HotkeyIndicatorDockState::hidden();
    screen = &*it;
  }
  const Rect bounds = screen->quartzFrame;
  const Rect overlap = list.intersection(bounds);
  // The visible part must exceed 1 point in both directions; a sliver at a screen edge counts as
  // hidden.
  if (overlap.isNull() || !(overlap.width() > 1 && overlap.height() > 1)) return HotkeyIndicatorDockState::hidden();

  HotkeyIndicatorDockEdge edge;
  CGFloat clearance;
  // A list wider than tall is a bottom Dock. The clearance runs from the list's top down to the
  // screen's bottom. Example: screen 0,0,1440×900 and list y 830, height 70 give 900−830 = 70. A
  // tall list at x 0, width 70 has midX 35 ≤ 720, so the Dock is on the left with clearance 70.
  // One at x 1370 is on the right with clearance 1440−1370 = 70.
  if (list.width() >= list.height()) {
    edge = HotkeyIndicatorDockEdge::bottom;
    clearance = bounds.maxY() - list.minY();
  } else if (bounds.midX() >= list.midX()) {
    edge = HotkeyIndicatorDockEdge::left;
    clearance = list.maxX() - bounds.minX();
  } else {
    edge = HotkeyIndicatorDockEdge::right;
    clearance = bounds.maxX() - list.minX();
  }
  if (!std::isfinite(clearance)) return HotkeyIndicatorDockState::hidden();
  // A negative clearance is clamped to 0.
  return HotkeyIndicatorDockState::visible({screen->displayID, edge, std::max<CGFloat>(clearance, 0)});
}

}  // namespace

// The screens are read synchronously, so geometry() holds data from construction on; the Dock
// state stays unknown until the first probe is applied.
HotkeyIndicatorScreenGeometryMonitor::HotkeyIndicatorScreenGeometryMonitor(Key)
    : probeQueue_(platform::Queue::makeSerial(kScreenGeometryQueueLabel, platform::QualityOfService::Utility)),
      geometry_(readScreens()) {}

// Key limits construction to make(), which gives the shared ownership that weak_from_this in start
// and refresh needs.
std::shared_ptr<HotkeyIndicatorScreenGeometryMonitor> HotkeyIndicatorScreenGeometryMonitor::make() {
  return std::make_shared<HotkeyIndicatorScreenGeometryMonitor>(Key());
}

// Invalidating the timer stops the run loop from firing it. The timer block holds only a weak
// pointer in any case.
HotkeyIndicatorScreenGeometryMonitor::~HotkeyIndicatorScreenGeometryMonitor() {
  if (timer_) timer_->invalidate();
}

// A second start does nothing. The first refresh runs at once; the timer first fires one interval
// later.
void HotkeyIndicatorScreenGeometryMonitor::start() {
  if (timer_) return;
  refresh();
  std::weak_ptr<HotkeyIndicatorScreenGeometryMonitor> weak = weak_from_this();
  timer_ = platform::Timer::make(platform::uptime() + kPollInterval, kPollInterval, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  // The timer is added in the common modes, not only the default mode.
  platform::RunLoop::main()->addTimer(timer_, platform::RunLoopMode::Common);
}

void HotkeyIndicatorScreenGeometryMonitor::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The bumped generation makes apply drop any probe already in flight. Clearing both flags lets
  // the next refresh start a probe at once.
  ++refreshGeneration_;
  refreshPending_ = false;
  refreshRequestedWhilePending_ = false;
}

void HotkeyIndicatorScreenGeometryMonitor::refresh() {
  std::vector<Geometry> screens = readScreens();
  // While a probe is pending only the flag is set, and apply runs one more refresh after it. Any
  // number of requests in between yield one probe.
  if (refreshPending_) {
    refreshRequestedWhilePending_ = true;
    return;
  }
  refreshPending_ = true;
  // Tags this probe so apply can tell whether stop or a newer probe has superseded it.
  const std::uint64_t generation = ++refreshGeneration_;
  std::weak_ptr<HotkeyIndicatorScreenGeometryMonitor> weak = weak_from_this();
  // The screens move into the probe and then into the main-queue block, so the geometry applied is
  // the one the Dock was measured against. The weak pointer lets a monitor destroyed meanwhile
  // stay gone, and its result is dropped.
  probeQueue_->async([weak, screens = std::move(screens), generation]() mutable {
    HotkeyIndicatorDockState state = probeDock(screens);
    platform::Queue::main()->async([weak, screens = std::move(screens), state, generation]() mutable {
      if (auto self = weak.lock()) self->apply(std::move(screens), state, generation);
    });
  });
}

void HotkeyIndicatorScreenGeometryMonitor::apply(std::vector<Geometry> screens, HotkeyIndicatorDockState state,
                                                 std::uint64_t generation) {
  // A stale result changes nothing, not even the pending flag, which belongs to the newer probe or
  // was cleared by stop.
  if (generation != refreshGeneration_) return;
  refreshPending_ = false;
  // Both the screens and the Dock state are compared, so a Dock move alone still reports a change.
  const bool changed = !(screens == geometry_ && state == dockState_);
  geometry_ = std::move(screens);
  dockState_ = state;
  if (changed) {
    // A copy, so an owner that replaces the block from inside it is safe.
    if (auto onChange = onChange_) onChange();
  }
  // The follow-up runs after onChange, with screens read anew.
  if (refreshRequestedWhilePending_) {
    refreshRequestedWhilePending_ = false;
    refresh();
  }
}

std::vector<Geometry> HotkeyIndicatorScreenGeometryMonitor::readScreens() {
  std::vector<Geometry> out;
  for (const auto& screen : platform::Screen::screens()) {
    std::optional<std::uint64_t> number =
        platform::plist::getUInt64(screen->deviceDescription(), platform::kScreenNumberKey);
    // A screen without a display number, or with one above 32 bits, is left out of the list.
    if (!number || *number > UINT32_MAX) continue;
    const auto displayID = static_cast<std::uint32_t>(*number);
    out.push_back(Geometry{displayID, screen->frame(), screen->visibleFrame(), cg::displayBounds(displayID)});
  }
  // The stable sort keeps the system's order for equal IDs.
  std::stable_sort(out.begin(), out.end(),
                   [](const Geometry& a, const Geometry& b) { return a.displayID < b.displayID; });
  return out;
}

// Outcomes in order: no screens or an unreadable window list give unknown; no Dock window gives
// hidden; an unreadable Accessibility list gives visible with the inset guess; otherwise the list
// decides, which can still be hidden.
HotkeyIndicatorDockState HotkeyIndicatorScreenGeometryMonitor::probeDock(const std::vector<Geometry>& screens) {
  if (screens.empty()) return HotkeyIndicatorDockState::unknown();
  DockWindowSearch search = findDockWindow(screens);
  if (!search.listReadable) return HotkeyIndicatorDockState::unknown();
  if (!search.window) return HotkeyIndicatorDockState::hidden();
  std::optional<Rect> list = readDockListRect(search.window->processIdentifier);
  if (!list) return HotkeyIndicatorDockState::visible(fallbackDockPlacement(search.window->displayID, screens));
  return placementFromDockList(*list, search.window->displayID, screens);
}

}  // namespace earlink
