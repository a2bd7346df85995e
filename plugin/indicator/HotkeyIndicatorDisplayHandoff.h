#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/Screen.h"

namespace earlink {

// Keeps the floating indicator on the display the pointer is on. It follows
// pointer movement anywhere on screen and moves the indicator panel when the
// pointer reaches another display: a 1.0 s crossfade from a look-alike ghost
// on the old display while the indicator rests on screen, a plain jump
// otherwise. It also tells the panel's layout which screen to use. Main
// thread only.
class HotkeyIndicatorDisplayHandoff final : public std::enable_shared_from_this<HotkeyIndicatorDisplayHandoff> {
 public:
  enum class Phase { idle, crossfading };
  static std::string_view rawValue(Phase phase) { return phase == Phase::idle ? "idle" : "crossfading"; }

  static constexpr double kCrossfadeDuration = 1.0;
  // Mouse moved and left, right and other mouse dragged.
  static constexpr platform::EventMask kPointerEventMask = 0x80000e0;

  // What the panel gives the handoff.
  struct Hooks {
    std::function<bool()> canCrossfade;
    std::function<bool()> isResting;
    std::function<std::shared_ptr<platform::Panel>(const std::shared_ptr<platform::Panel>&)> makeGhostPanel;
    std::function<void()> positionPanel;
    std::function<void()> handoffWillBegin;
    std::function<void(bool completed)> handoffDidEnd;
  };

  class Key {
    Key() = default;
    friend class HotkeyIndicatorDisplayHandoff;
  };
  HotkeyIndicatorDisplayHandoff(Key, Hooks hooks) : hooks_(std::move(hooks)) {}
  static std::shared_ptr<HotkeyIndicatorDisplayHandoff> make(Hooks hooks);
  // Stops following the pointer and orders the ghost out.
  ~HotkeyIndicatorDisplayHandoff();
  HotkeyIndicatorDisplayHandoff(const HotkeyIndicatorDisplayHandoff&) = delete;
  HotkeyIndicatorDisplayHandoff& operator=(const HotkeyIndicatorDisplayHandoff&) = delete;

  // Held weakly.
  std::shared_ptr<platform::Panel> panel() const { return panel_.lock(); }
  void setPanel(const std::shared_ptr<platform::Panel>& panel) { panel_ = panel; }

  // Follows the pointer from now on (once: nothing while monitors exist).
  void startMonitoring();
  void stopMonitoring();
  // The pointer is on `screen`.
  void pointerMoved(const std::shared_ptr<platform::Screen>& screen);
  // Stops a running crossfade at once; the caller sets the panel's alpha.
  void cancelCrossfade();
  // The screen the indicator should use now.
  std::shared_ptr<platform::Screen> preferredScreen();

  // The display number of a screen: none for no screen or an entry that is
  // missing or not a whole number that fits 32 bits.
  static std::optional<std::uint32_t> displayID(const std::shared_ptr<platform::Screen>& screen);
  // The first screen whose frame holds the pointer.
  static std::shared_ptr<platform::Screen> screenUnderPointer();

  // Read and written by the panel too.
  std::optional<std::uint32_t> preferredDisplayID;
  std::optional<std::uint32_t> targetDisplayID;

  Phase phase() const { return phase_; }
  std::uint64_t generation() const { return generation_; }
  const std::shared_ptr<platform::Panel>& ghostPanel() const { return ghostPanel_; }
  bool isMonitoring() const { return !pointerEventMonitors_.empty(); }

 private:
  void beginCrossfade();
  void finishCrossfade(std::uint64_t generation);
  void dropGhost();
  // Copies of the hooks are called, so a hook that changes the handoff while
  // it runs cannot pull the block from under itself.
  bool callCanCrossfade() const;
  bool callIsResting() const;
  void callPositionPanel() const;
  void callHandoffDidEnd(bool completed) const;

  const Hooks hooks_;
  std::weak_ptr<platform::Panel> panel_;
  Phase phase_ = Phase::idle;
  std::uint64_t generation_ = 0;
  std::shared_ptr<platform::Panel> ghostPanel_;
  std::vector<platform::Event::MonitorToken> pointerEventMonitors_;
};

}  // namespace earlink
