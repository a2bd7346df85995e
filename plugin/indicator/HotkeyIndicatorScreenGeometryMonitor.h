#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/Geometry.h"
#include "plugin/indicator/HotkeyIndicatorDockState.h"

namespace earlink {

inline constexpr char kScreenGeometryQueueLabel[] = "com.tarnwell.mac-bridge.screen-geometry";

// Keeps a current picture of every display and of where the system Dock
// stands, and tells its owner when that picture changes. The screen list is
// read on the main thread; the Dock probe, whose window-server and
// Accessibility calls can block, runs on a serial utility queue, one at a
// time; results are applied on the main thread. Every member but the
// destructor belongs to the main thread.
class HotkeyIndicatorScreenGeometryMonitor final
    : public std::enable_shared_from_this<HotkeyIndicatorScreenGeometryMonitor> {
 public:
  // One display as last read.
  struct Geometry {
    std::uint32_t displayID = 0;
    // Screen coordinates (origin bottom left).
    platform::Rect frame;
    platform::Rect visibleFrame;
    // The display's bounds in global coordinates (origin top left), as the
    // window list and Accessibility use them.
    platform::Rect quartzFrame;
    bool operator==(const Geometry&) const = default;
  };

  static constexpr double kPollInterval = 0.4;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorScreenGeometryMonitor;
  };
  explicit HotkeyIndicatorScreenGeometryMonitor(Key);
  // Reads the screen list once; stopped, Dock state unknown.
  static std::shared_ptr<HotkeyIndicatorScreenGeometryMonitor> make();
  ~HotkeyIndicatorScreenGeometryMonitor();
  HotkeyIndicatorScreenGeometryMonitor(const HotkeyIndicatorScreenGeometryMonitor&) = delete;
  HotkeyIndicatorScreenGeometryMonitor& operator=(const HotkeyIndicatorScreenGeometryMonitor&) = delete;

  // Refreshes now and then every 0.4 s until stopped; nothing while started.
  void start();
  // Reads the screens and probes the Dock; a request while a probe is in
  // flight is remembered, and all such requests make one more probe after it.
  void refresh();
  // Stops polling and drops the result of a probe in flight.
  void stop();

  // The last applied picture: screens sorted by display ID, and the Dock.
  const std::vector<Geometry>& geometry() const { return geometry_; }
  const HotkeyIndicatorDockState& dockState() const { return dockState_; }
  bool isStarted() const { return timer_ != nullptr; }

  // Called on the main thread after the picture changed.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // The Dock as the window server and Accessibility show it over `screens`.
  // Touches nothing of any monitor; runs on the probe queue.
  static HotkeyIndicatorDockState probeDock(const std::vector<Geometry>& screens);
  // The attached screens that carry a display number, sorted by it.
  static std::vector<Geometry> readScreens();

 private:
  void apply(std::vector<Geometry> screens, HotkeyIndicatorDockState state, std::uint64_t generation);

  std::shared_ptr<platform::Queue> probeQueue_;
  std::vector<Geometry> geometry_;
  HotkeyIndicatorDockState dockState_ = HotkeyIndicatorDockState::unknown();
  bool refreshPending_ = false;
  bool refreshRequestedWhilePending_ = false;
  std::uint64_t refreshGeneration_ = 0;
  std::shared_ptr<platform::Timer> timer_;
  std::function<void()> onChange_;
};

}  // namespace earlink
