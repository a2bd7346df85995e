#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Dispatch.h"

namespace earlink {

// Runs the host's request to dismiss a message after a number of seconds:
// counts down on the uptime clock, can be paused while the pointer rests on
// the message and resumed with the time that was left, and runs the dismiss
// block once when time is up. Without a duration it only holds the block for
// the dismiss control. Main thread only.
class HotkeyIndicatorDismissCountdown final : public std::enable_shared_from_this<HotkeyIndicatorDismissCountdown> {
 public:
  // The longest countdown kept; longer requests (or infinite ones) wait this
  // long, which is as good as for ever and stays a valid clock duration.
  static constexpr double kLongestDuration = 365.0 * 24 * 60 * 60;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorDismissCountdown;
  };
  explicit HotkeyIndicatorDismissCountdown(Key) {}
  static std::shared_ptr<HotkeyIndicatorDismissCountdown> make();
  ~HotkeyIndicatorDismissCountdown();
  HotkeyIndicatorDismissCountdown(const HotkeyIndicatorDismissCountdown&) = delete;
  HotkeyIndicatorDismissCountdown& operator=(const HotkeyIndicatorDismissCountdown&) = delete;

  // Begins a new countdown, replacing any previous one; no duration holds the
  // block for the dismiss control only. A negative or NaN duration counts as
  // 0: the block runs on the next main-queue turn.
  void start(std::optional<double> duration, std::function<void()> action);
  // Forgets the block and all times.
  void clear();
  // Freezes a running countdown; nothing otherwise.
  void pause();
  // Continues a paused countdown with the time that was left; nothing
  // otherwise.
  void resume();

  // Present while a message can be dismissed.
  const std::function<void()>& dismissAction() const { return dismissAction_; }
  const std::optional<double>& duration() const { return duration_; }
  // Uptime at which the running countdown ends; none while paused or manual.
  const std::optional<double>& deadline() const { return deadline_; }
  const std::optional<double>& remainingDuration() const { return remainingDuration_; }
  bool isPaused() const { return isPaused_; }
  std::uint64_t generation() const { return generation_; }

  // Called after every start, clear, pause and resume.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void cancelExpiry();
  void scheduleExpiry(double after);
  void expire(std::uint64_t generation);
  void notifyChange();

  std::function<void()> dismissAction_;
  std::optional<double> duration_;
  std::optional<double> deadline_;
  std::optional<double> remainingDuration_;
  std::shared_ptr<platform::WorkItem> workItem_;
  std::uint64_t generation_ = 0;
  bool isPaused_ = false;
  std::function<void()> onChange_;
};

}  // namespace earlink
