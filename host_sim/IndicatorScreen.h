#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/quartz/Geometry.h"

namespace platform {
class Layer;
class Menu;
class StatusItem;
class View;
class Window;
}  // namespace platform

// The recording indicator as a user, or a test harness reading the simulated
// window server, sees it: the application's panels, the views and layers in
// them with their running animations, the menu bar's item and its menu. It
// reads only the simulated world, never the plug-in's objects, and acts only
// as the pointer does. Main thread only.
class IndicatorScreen {
 public:
  // The application's panels by what they hold.
  struct Panels {
    std::shared_ptr<platform::Window> display;    // the click-through panel the pill is drawn on
    std::shared_ptr<platform::Window> ghost;      // a look-alike of it while crossing displays
    std::shared_ptr<platform::Window> pillStrip;  // the click-receiving panel over the pill
    std::shared_ptr<platform::Window> cardStrip;  // the one over the message card
    std::shared_ptr<platform::Window> overlay;    // the docking overlay during a drag
  };
  static Panels panels();
  // How many of the application's panels are on screen.
  static int panelsOnScreen();

  // The first view of that runtime class under `root`, depth first.
  static std::shared_ptr<platform::View> findView(const std::shared_ptr<platform::View>& root,
                                                  const std::string& className);
  static std::shared_ptr<platform::View> pill(const Panels& panels);
  static std::shared_ptr<platform::View> card(const Panels& panels);
  // The pill's content view that shows (waveform, spinner), none at rest.
  static std::shared_ptr<platform::View> selectedStateView(const std::shared_ptr<platform::View>& pill);

  // One layer animation running now, its begin relative to the layer's time.
  struct LayerAnimation {
    std::string key;
    std::string keyPath;
    double beginOffset = 0;
    double duration = 0;
    bool repeats = false;
  };
  static std::vector<LayerAnimation> animations(const platform::Layer& root);
  // Bar heights of a waveform: its leaf layers' heights on screen now.
  static std::vector<double> barHeights(const platform::View& waveform);

  // The newest item of the menu bar.
  static std::shared_ptr<platform::StatusItem> statusItem();
  // The item's menu opened, one line per item as the user reads it:
  // keycaps as [fn], submenus in braces (see MenuTracking::describe).
  static std::vector<std::string> openMenu(const std::shared_ptr<platform::Menu>& menu);

  // The display a window is on (0 when none).
  static std::uint32_t displayOf(const platform::Window& window);

  // The user presses at `from` (screen coordinates) on whatever takes the
  // click there, moves through `path` and lets go at the last point. The
  // runtime class of the view pressed, none when nothing took it.
  static std::optional<std::string> drag(platform::Point from, const std::vector<platform::Point>& path);

  // Numbers and rectangles as the timeline prints them: at most two decimals.
  static std::string number(double value);
  static std::string rect(const platform::Rect& rect);
  static std::string size(const platform::Size& size);
  static std::string point(const platform::Point& point);
};
