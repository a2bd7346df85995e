/*
 * Drives the recording indicator through a scripted session on the virtual clock and prints what
 * the simulated world shows after each step. Road owns the order: it starts watching panel
 * occlusion, makes the controller through IndicatorControllerClient, configures it, then runs the
 * scenes (dictation, error with dismiss, floating icon from the menu, drag to the left edge,
 * pointer crossing to display 2) and releases the controller. Between steps, advance() runs the
 * main run loop so timers and animations move; every description is read back through
 * IndicatorScreen. The free functions set up and tear down the screens, Dock and host images
 * around the Road.
 */
#include "host_sim/IndicatorRoad.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host_sim/AddonLoader.h"
#include "host_sim/HostTimeline.h"
#include "host_sim/IndicatorControllerClient.h"
#include "host_sim/IndicatorScreen.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/ProgressAnimation.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/StatusItem.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowServer.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/Layer.h"
#include "platform/runtime/Runtime.h"

namespace indicator_road {

using platform::Point;
using platform::Rect;
using platform::sim::ScreenWorld;

// The same process id names the Dock's window-list entry and its Accessibility application, so
// both must use this one value.
constexpr int kDockPID = 88;
// The Dock's list along the bottom of display 1, in global coordinates.
constexpr Rect kDockList = Rect::make(300, 830, 840, 70);
// Indexed by the state number, so the order must match the numbers 0 to 5 that stateText accepts.
constexpr const char* kStateNames[] = {"resting", "recording", "processing", "failed", "notice", "starting"};
// Five steps of this size plus the first sample cover 0.275 s of a slide.
constexpr double kSlideSampleStep = 0.055;

// For example, 2 prints "2 (processing)", 7 prints just "7", and no answer prints "unanswered".
std::string stateText(std::optional<std::int64_t> state) {
  if (!state) return "unanswered";
  // Guards the index into kStateNames, which has six names.
  if (*state < 0 || *state > 5) return fmt::format("{}", *state);
  return fmt::format("{} ({})", *state, kStateNames[*state]);
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// The separator goes only between parts, so {"a", "b"} with ", " gives "a, b" and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

// Lines stamped with the virtual time since the road began.
class Lines {
 public:
  // Captured when the Road is constructed, so every stamp counts from the start of the road, not
  // from the program's start.
  Lines() : origin_(platform::uptime()) {}
  template <typename... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    // Flushed at once so these lines interleave in order with the plain printf lines written
    // elsewhere.
    std::printf("    [+%.3f s] %s\n", platform::uptime() - origin_,
                fmt::format(format, std::forward<Args>(args)...).c_str());
    std::fflush(stdout);
  }
  static void heading(const char* text) {
    std::printf("\n  %s\n", text);
    std::fflush(stdout);
  }

 private:
  const double origin_;
};

// The main thread moves the virtual clock while it waits in its run loop.
void advance(double seconds) { platform::RunLoop::main()->runUntil(platform::uptime() + seconds); }

// Matches by object identity against a fresh scan of the application's panels, so a window is
// named by the role IndicatorScreen gives it at the moment of the call.
std::string roleOf(const platform::Window& window) {
  const IndicatorScreen::Panels panels = IndicatorScreen::panels();
  if (&window == panels.display.get()) return "display panel";
  if (&window == panels.ghost.get()) return "ghost panel";
  if (&window == panels.pillStrip.get()) return "pill strip";
  if (&window == panels.cardStrip.get()) return "card strip";
  if (&window == panels.overlay.get()) return "docking overlay";
  return "panel";
}

std::string whereIs(const platform::Window& window) {
  return fmt::format("{} on display {}", IndicatorScreen::rect(window.frame()), IndicatorScreen::displayOf(window));
}

// Two screens side by side, the Dock along the bottom of the first (its
// window in the window list, its list in Accessibility), the pointer in the
// middle of the first.
void putScreensAndDock() {
  auto& screens = ScreenWorld::shared();
  // Display 1 has a 24 pt menu bar; its visible frame then starts 70 pt up, above the Dock list,
  // and is 900 - 24 - 70 = 806 pt tall.
  platform::Screen::Values first = ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24);
  first.visibleFrame = Rect::make(0, kDockList.height(), 1440, 900 - 24 - kDockList.height());
  // Display 2 sits right of display 1, starting at x = 1440.
  screens.setScreens({first, ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24)});
  screens.setMouseLocation(Point{720, 450});
  const std::int32_t dockLevel = platform::cg::windowLevelForKey(platform::cg::kDockWindowLevelKey);
  // The Dock's window spans all of display 1 at the Dock window level; the indicator can only find
  // the Dock's actual extent through the Accessibility list added below.
  screens.setWindowList(platform::plist::Value::array(
      {ScreenWorld::windowEntry("Dock", kDockPID, dockLevel, Rect::make(0, 0, 1440, 900))}));
  auto dock = platform::sim::AccessibilityWorld::shared().addApplication(kDockPID);
  auto list = dock->makeElement(u"AXList");
  list->setAttribute("AXPosition", platform::ax::Value(kDockList.origin));
  list->setAttribute("AXSize", platform::ax::Value(kDockList.size));
  dock->root()->addChild(list);
}

// Undoes putScreensAndDock so later roads start without these screens or the Dock application.
void takeScreensAndDockAway() {
  platform::sim::AccessibilityWorld::shared().removeApplication(kDockPID);
  ScreenWorld::shared().reset();
}

// The host bundle's images the indicator names; the drag ghost's own image is
// left out on purpose, so it shows its fallback symbol.
void registerHostAssets() {
  // Each name is registered at its point size; the indicator finds these by name in the host
  // bundle.
  platform::Image::registerNamed("MenuBarQuillpodsThin", {22, 16});
  platform::Image::registerNamed("MenuBarDeviceMic", {16, 16});
  platform::Image::registerNamed("Microphone", {17, 17});
  platform::Image::registerNamed("Stop", {12, 12});
  platform::Image::registerNamed("CancelX", {10, 10});
  platform::Image::registerSystemSymbol("globe", {10, 10});
  platform::Image::registerSystemSymbol("mic.fill", {8, 12});
}

class Road {
 public:
  explicit Road(const AddonLoader& addon) : addon_(addon) {}
  // The observer's block captures this, so it must be removed before the Road goes away.
  ~Road() {
    if (occlusion_) platform::NotificationCenter::defaultCenter().removeObserver(*occlusion_);
  }

  // False when the controller cannot be made or a selector reached no method.
  bool run();

 private:
  void drive();
  void watchPanels();
  void describeStatusItem();
  void describeIndicator(const char* after);
  void describeChromeAndWave();
  void watchSlide();
  void dictation();
  void errorWithDismiss();
  void floatingIconFromTheMenu();
  void dragToTheLeftEdge();
  void crossToDisplayTwo();

  // Borrowed for the Road's lifetime only; IndicatorRoad::run builds the Road as a temporary.
  const AddonLoader& addon_;
  // Set while the controller lives.
  IndicatorControllerClient* calls_ = nullptr;
  Lines lines_;
  // Set by watchPanels; the destructor removes the observer only when it was registered.
  std::optional<platform::NotificationCenter::Token> occlusion_;
};

// Every panel of the application coming on or going off screen, when it
// happens.
void Road::watchPanels() {
  // Observes every object (no sender filter) and runs the block on the posting thread, then keeps
  // only panels, so the indicator's windows are reported without knowing them in advance.
  occlusion_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidChangeOcclusionStateNotification, nullptr, nullptr,
      [this](const platform::Notification& notification) {
        auto window = std::dynamic_pointer_cast<platform::Window>(platform::notificationObject(notification));
        if (!window || !window->isPanel()) return;
        lines_.say("{} {}: {}, alpha {}", roleOf(*window), window->isVisible() ? "on screen" : "off screen",
                   whereIs(*window), IndicatorScreen::number(window->alphaValue()));
      });
}

void Road::describeStatusItem() {
  // The menu bar's last item is taken to be the indicator's; see IndicatorScreen::statusItem.
  auto item = IndicatorScreen::statusItem();
  if (!item || !item->button()) {
    lines_.say("the menu bar has no item");
    return;
  }
  const auto& button = item->button();
  const auto& image = button->image();
  lines_.say("menu bar item: tooltip \"{}\", icon {}", button->toolTip(),
             image ? fmt::format("\"{}\" {}{}", image->name(), IndicatorScreen::size(image->size()),
                                 image->isTemplate() ? " (template)" : "")
                   : "none");
}

void Road::describeIndicator(const char* after) {
  const IndicatorScreen::Panels panels = IndicatorScreen::panels();
  auto pill = IndicatorScreen::pill(panels);
  if (!panels.display || !pill) {
    // Without a display panel or a pill there is nothing to place, but the controller's state is
    // still reported.
    lines_.say("{}: state {}; no indicator panel", after, stateText(calls_->state()));
    return;
  }
  const Rect panel = panels.display->frame();
  const Rect frame = pill->frame();
  auto selected = IndicatorScreen::selectedStateView(pill);
  // The pill's frame is in the panel's content coordinates, so its screen position adds the panel
  // origin: a panel at (600, 100) and a pill at (10, 4) give (610, 104). "The resting icon" is
  // printed when neither a waveform nor a spinner view is visible.
  lines_.say("{}: state {}; pill {} at {} in the panel, {} on screen; shows {}", after, stateText(calls_->state()),
             IndicatorScreen::size(frame.size), IndicatorScreen::point(frame.origin),
             IndicatorScreen::point(Point{panel.minX() + frame.minX(), panel.minY() + frame.minY()}),
             selected ? fmt::format("{} {}", platform::runtime::className(*selected),
                                    IndicatorScreen::size(selected->frame().size))
                      : "the resting icon");
  lines_.say("  display panel {}: {}, alpha {}", panels.display->isVisible() ? "on screen" : "off screen",
             whereIs(*panels.display), IndicatorScreen::number(panels.display->alphaValue()));
}

void Road::describeChromeAndWave() {
  auto pill = IndicatorScreen::pill(IndicatorScreen::panels());
  if (!pill || !pill->layer()) return;
  std::vector<std::string> chrome;
  std::vector<std::string> offsets;
  // Wave animations are reported only by begin offset; other keys starting with "indicator." are
  // skipped, and any key outside that prefix counts as chrome.
  for (const auto& animation : IndicatorScreen::animations(*pill->layer())) {
    if (animation.key == "indicator.wave") {
      offsets.push_back(fmt::format("{:+.1f}", animation.beginOffset));
    } else if (animation.key.rfind("indicator.", 0) != 0) {
      chrome.push_back(fmt::format("{} {} s", animation.key, IndicatorScreen::number(animation.duration)));
    }
  }
  // View-level animations on the pill itself are added to the layer animations above.
  for (const auto& animation : pill->runningAnimations()) {
    chrome.push_back(fmt::format("pill {} {} s", animation.key, IndicatorScreen::number(animation.duration)));
  }
  lines_.say("  chrome transition: {}", chrome.empty() ? "none" : join(chrome, ", "));
  lines_.say("  {} \"indicator.wave\" animations (transform.scale.y, 1 s, repeating), begin offsets {}", offsets.size(),
             join(offsets, " "));
}

// The slide the window server runs, then the display panel's frame and alpha
// every 0.055 s while it moves.
void Road::watchSlide() {
  auto display = IndicatorScreen::panels().display;
  if (!display) return;
  // Lists every progress animation the window server is running, not only the display panel's.
  for (const auto& animation : platform::ProgressAnimation::running()) {
    lines_.say("  {}: {} s, {}, {} frames a second", platform::runtime::className(*animation),
               IndicatorScreen::number(animation->duration()),
               animation->animationCurve() == platform::AnimationCurve::EaseInOut ? "ease-in-out" : "other curve",
               IndicatorScreen::number(animation->frameRate()));
  }
  // Captures the display panel by reference, so each sample reads its current frame and alpha.
  auto sample = [this, &display] {
    lines_.say("  frame {} alpha {}{}", IndicatorScreen::rect(display->frame()),
               IndicatorScreen::number(display->alphaValue()), display->isVisible() ? "" : " (off screen)");
  };
  sample();
  // Six samples 0.055 s apart span 0.275 s; callers then advance 0.225 s so each slide scene takes
  // 0.5 s.
  for (int step = 0; step < 5; ++step) {
    advance(kSlideSampleStep);
    sample();
  }
}

void Road::dictation() {
  Lines::heading("One dictation: starting, recording with levels, processing, hidden:");
  calls_->showStarting();
  describeIndicator("showStarting");
  watchSlide();
  advance(0.225);

  calls_->show();
  // Phase 1 is sent right after show so the pill is in its recording look before it is described.
  calls_->setDictationPhase(1);
  describeIndicator("show");
  describeChromeAndWave();
  advance(0.5);

  const std::vector<double> levels{0, 0.25, 0.5, 0.75, 1, 1, 0.75, 0.5, 0.25, 0};
  calls_->setIndicatorLevels(levels);
  // The waveform is the visible state view while recording; if another view or none is visible,
  // the level readout is skipped.
  auto waveform = IndicatorScreen::selectedStateView(IndicatorScreen::pill(IndicatorScreen::panels()));
  if (waveform && waveform->layer()) {
    int count = 0;
    double duration = 0;
    // Counts the level animations; when there are several, the duration printed is that of the
    // last one listed.
    for (const auto& animation : IndicatorScreen::animations(*waveform->layer())) {
      if (animation.key != "indicator.level") continue;
      ++count;
      duration = animation.duration;
    }
    lines_.say("setIndicatorLevels: {} \"indicator.level\" animations of {} s", count,
               IndicatorScreen::number(duration));
    // Waits 0.2 s before reading so the bar heights are the animated presentation values, not the
    // starting ones.
    advance(0.2);
    std::vector<std::string> heights;
    for (double height : IndicatorScreen::barHeights(*waveform)) heights.push_back(IndicatorScreen::number(height));
    lines_.say("  bar heights (pt): {}", join(heights, " "));
  }
  advance(0.1);

  auto item = IndicatorScreen::statusItem();
  if (item && item->menu()) {
    lines_.say("the user opens the menu bar item's menu while recording:");
    // Opening the menu while recording checks what the menu reads in that state.
    for (const std::string& line : IndicatorScreen::openMenu(item->menu())) std::printf("      | %s\n", line.c_str());
  }
  advance(0.2);

  calls_->setState(2);
  describeIndicator("setState: 2");
  auto spinner = IndicatorScreen::selectedStateView(IndicatorScreen::pill(IndicatorScreen::panels()));
  if (spinner && spinner->layer()) {
    // Lists every animation under the spinner's layer, with its key path and whether it repeats.
    for (const auto& animation : IndicatorScreen::animations(*spinner->layer())) {
      lines_.say("  \"{}\" ({}, {} s{})", animation.key, animation.keyPath, IndicatorScreen::number(animation.duration),
                 animation.repeats ? ", repeating" : "");
    }
  }
  advance(0.5);

  // The phase goes back to 0 before hide, so the slide out starts from the idle phase.
  calls_->setDictationPhase(0);
  calls_->hide();
  describeIndicator("hide");
  watchSlide();
  advance(0.225);
}

void Road::errorWithDismiss() {
  Lines::heading("An error the host dismisses after 4 s:");
  calls_->showError("Microphone access is off", std::string("Open Settings"),
                   [this] { lines_.say("host: onTap of the error"); });
  // The dismiss callback hides through the controller, so calls_ must still be set when it fires
  // inside advance below.
  calls_->setMessageDismissAfter(4, [this] {
    lines_.say("host: onDismiss called; the host hides the indicator");
    calls_->hide();
  });
  lines_.say("showErrorWithMessage: \"Microphone access is off\", action \"Open Settings\"; "
             "setMessageDismissAfter: 4");
  watchSlide();
  describeIndicator("error shown");
  const IndicatorScreen::Panels panels = IndicatorScreen::panels();
  if (auto card = IndicatorScreen::card(panels)) {
    const Rect frame = card->frame();
    const Rect panel = panels.display->frame();
    // Card frame moved to screen coordinates by adding the display panel's origin, as in
    // describeIndicator.
    lines_.say("  card {} in the panel, {} on screen", IndicatorScreen::rect(frame),
               IndicatorScreen::rect(Rect::make(panel.minX() + frame.minX(), panel.minY() + frame.minY(), frame.width(),
                                                frame.height())));
    if (card->layer()) {
      for (const auto& animation : IndicatorScreen::animations(*card->layer())) {
        lines_.say("  \"{}\" ring ({}, {} s)", animation.key, animation.keyPath,
                   IndicatorScreen::number(animation.duration));
      }
    }
  }
  // watchSlide already used 0.275 s, so this runs to 4.5 s after the dismiss was set: the 4 s
  // dismiss fires and its hide has about 0.5 s to play.
  advance(4.225);
}

void Road::floatingIconFromTheMenu() {
  Lines::heading("The user asks for the floating icon from the menu bar item:");
  auto item = IndicatorScreen::statusItem();
  if (!item || !item->menu()) return;
  // The menu is opened first, as the user would, so the item can be chosen; its printed lines are
  // not needed here.
  IndicatorScreen::openMenu(item->menu());
  // Every item with the exact title is chosen, which reaches the host through
  // onSetFloatingIconVisible; if no item matches, nothing is chosen and the scene only describes
  // the indicator.
  for (const auto& entry : item->menu()->items()) {
    if (entry->title() != "Always Show Floating Orvane Icon") continue;
    lines_.say("the user chooses \"{}\"", entry->title());
    platform::sim::MenuTracking::choose(entry);
  }
  advance(0.3);
  describeIndicator("floating icon");
}

void Road::dragToTheLeftEdge() {
  Lines::heading("The user drags the resting icon to the left edge:");
  const IndicatorScreen::Panels panels = IndicatorScreen::panels();
  auto pill = IndicatorScreen::pill(panels);
  if (!panels.display || !pill) return;
  const Rect frame = pill->frame();
  // Starts the drag at the pill's center in screen coordinates, the panel origin plus the pill's
  // midpoint.
  const Point from{panels.display->frame().minX() + frame.midX(), panels.display->frame().minY() + frame.midY()};
  lines_.say("the user presses at {}, drags to (40, 430) and lets go", IndicatorScreen::point(from));
  // The first small step of (-20, +10) moves off the press point before the long moves, ending at
  // (40, 430) near display 1's left edge.
  std::optional<std::string> pressed = IndicatorScreen::drag(from, {Point{from.x - 20, from.y + 10},
                                                                    Point{from.x - 300, 300}, Point{40, 430}});
  lines_.say("  the press landed on {}", pressed.value_or("nothing"));
  if (auto overlay = IndicatorScreen::panels().overlay) {
    // The ghost's image is the first image view in the overlay; a symbol configuration shows the
    // ghost fell back to a system symbol because its own asset was not registered.
    auto image = overlay->contentView() ? IndicatorScreen::findView(overlay->contentView(), "NSImageView") : nullptr;
    const auto* imageView = dynamic_cast<const platform::ImageView*>(image.get());
    const auto& ghostImage = imageView ? imageView->image() : nullptr;
    lines_.say("  docking overlay {}: {}; its ghost shows {}", overlay->isVisible() ? "on screen" : "off screen",
               whereIs(*overlay),
               ghostImage ? fmt::format("{} \"{}\"", ghostImage->symbolConfiguration() ? "the symbol" : "the image",
                                        ghostImage->name())
                          : "nothing");
  }
  advance(0.5);
  describeIndicator("after the drag");
  if (auto item = IndicatorScreen::statusItem(); item && item->menu()) {
    for (const std::string& line : IndicatorScreen::openMenu(item->menu())) {
      // Prints only the menu lines that start with "Floating Icon Position", to show the edge the
      // host chose.
      if (line.rfind("Floating Icon Position", 0) == 0) lines_.say("  the menu now reads: {}", line);
    }
  }
}

void Road::crossToDisplayTwo() {
  Lines::heading("The pointer moves to display 2 while the icon rests:");
  // (2400, 540) is the center of display 2: 1440 + 1920 / 2 across and 1080 / 2 down.
  ScreenWorld::shared().movePointer(Point{2400, 540});
  const IndicatorScreen::Panels panels = IndicatorScreen::panels();
  auto describeFade = [this](const char* role, const std::shared_ptr<platform::Window>& window) {
    if (!window) {
      lines_.say("  no {}", role);
      return;
    }
    std::string fade = "no alpha animation";
    // When several alpha animations run, the last one listed is reported, from the presented alpha
    // to the target alpha.
    for (const auto& animation : window->runningAnimations()) {
      if (animation.key != "alphaValue") continue;
      fade = fmt::format("alpha {} -> {} over {} s", IndicatorScreen::number(window->presentedAlphaValue()),
                         IndicatorScreen::number(window->alphaValue()), IndicatorScreen::number(animation.duration));
    }
    lines_.say("  {} {}: {}, {}", role, window->isVisible() ? "on screen" : "off screen", whereIs(*window), fade);
  };
  describeFade("ghost panel", panels.ghost);
  describeFade("display panel", panels.display);
  // Leaves 1.2 s for the crossfade to finish before the final description.
  advance(1.2);
  describeIndicator("after the crossfade");
}

void Road::drive() {
  lines_.say("controller made by name: state {}", stateText(calls_->state()));
  describeStatusItem();
  describeIndicator("made");
  advance(0.5);

  // Configured before any scene, so the callbacks are in place when dictation, the menu and the
  // drag use them.
  calls_->configureInteractiveControls(
      "fn", [this] { lines_.say("host: onStart"); }, [this] { lines_.say("host: onCancel"); },
      [this] { lines_.say("host: onStop"); });
  calls_->setDictationHotkeyKeys({"fn"});
  calls_->setRestingHotkey(R"({"modifiers":["fn"]})");
  calls_->setInputSource("MacBook Pro Microphone", 1);
  // The floating-icon callback answers at once by calling back into the controller, as the host
  // does.
  calls_->configureMenuBarMenu(
      [this](const std::string& identifier) { lines_.say("host: onSelectSource(\"{}\")", identifier); },
      [this](bool visible) {
        lines_.say("host: onSetFloatingIconVisible({}); the host answers setFloatingIconAlwaysVisible:", yesNo(visible));
        calls_->setFloatingIconAlwaysVisible(visible);
      });
  // One group titled Microphones with three items: one not selected, one selected, and one with
  // isEnabled false.
  calls_->setMenuBarSourceGroups(platform::plist::Value::array({platform::plist::Value{
      {"title", "Microphones"},
      {"items", platform::plist::Value::array({
                    {{"identifier", "earbuds"}, {"name", "Quillpods"}, {"isSelected", false}},
                    {{"identifier", "builtin"}, {"name", "MacBook Pro Microphone"}, {"isSelected", true}},
                    {{"identifier", "display"}, {"name", "Studio Display Microphone"}, {"isEnabled", false}},
                })},
  }}));
  // The edge callback likewise answers by sending the chosen edge straight back with
  // setFloatingIndicatorEdge.
  calls_->configureDocking(
      [this](std::int64_t edge) {
        lines_.say("host: onSelectEdge({}); the host answers setFloatingIndicatorEdge:", edge);
        calls_->setFloatingIndicatorEdge(edge);
      },
      [this](bool active) { lines_.say("host: onActivityChanged({})", yesNo(active)); });
  lines_.say("configured: shortcut \"fn\" with its three blocks, microphones, menu and docking blocks");
  describeStatusItem();
  advance(0.5);

  // The scenes run in this order because each starts from the screen the previous one left.
  dictation();
  errorWithDismiss();
  floatingIconFromTheMenu();
  dragToTheLeftEdge();
  crossToDisplayTwo();
}

bool Road::run() {
  // Watching from before the controller exists shows what its making puts on
  // screen, if anything.
  watchPanels();
  std::optional<IndicatorControllerClient> calls = IndicatorControllerClient::make(addon_);
  if (!calls) {
    std::printf("  GlobalRecordingIndicatorPanelController is not available\n");
    return false;
  }
  // calls_ is set only after the optional holds a controller, before any scene runs.
  calls_ = &*calls;
  drive();
  // Releasing the only reference lets the controller tear down its panels and menu bar item; the
  // 0.5 s advance lets that teardown run before the counts are read.
  calls->release();
  advance(0.5);
  // Cleared once the controller is gone so no later code can reach it through calls_.
  calls_ = nullptr;
  lines_.say("controller released: {} panels on screen, {} items in the menu bar", IndicatorScreen::panelsOnScreen(),
             platform::StatusBar::system().items().size());
  // Selectors that reached no method are listed last, and any one of them makes the road fail.
  for (const std::string& selector : calls->unanswered()) std::printf("  no method took \"%s\"\n", selector.c_str());
  return calls->unanswered().empty();
}

}  // namespace indicator_road

bool IndicatorRoad::run() {
  timeline_.section("The indicator road (virtual clock)");
  // The world is set up before the Road so the controller finds these screens and the Dock when it
  // is made.
  indicator_road::putScreensAndDock();
  indicator_road::registerHostAssets();
  std::printf("  display 1 (0, 0, 1440 x 900) with the Dock's list along its bottom (840 x 70); display 2 (1440, 0, "
              "1920 x 1080) to its right\n");
  std::printf("  host assets: MenuBarQuillpodsThin, MenuBarDeviceMic, Microphone, Stop, CancelX; symbols globe and "
              "mic.fill; \"MenuBarQuillpods\" deliberately missing\n");

  // A titled, closable window of the host's registered window class, ordered front as the host's
  // home window.
  auto home = platform::Window::make(
      platform::Rect::make(220, 160, 1000, 640), platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable,
      platform::sim::registerHostWindowClass("UINSWindow"));
  home->makeKeyAndOrderFront(nullptr);
  std::printf("  the host's home window (UINSWindow) is on screen at (220, 160, 1000 x 640)\n");

  // The Road is a temporary, so its destructor removes the occlusion observer before the home
  // window closes and the world is taken away.
  const bool ran = indicator_road::Road(addon_).run();
  home->close();
  indicator_road::takeScreensAndDockAway();
  return ran;
}
