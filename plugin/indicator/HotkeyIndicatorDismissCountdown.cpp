/*
 * Schedules the dismiss block as a cancellable main-queue work item. Pause stores the time left
 * and cancels the item; resume schedules a new one. A generation counter, bumped on every cancel
 * and schedule, lets a stale item that is already queued find it no longer matches and do nothing.
 * Every public change ends with `notifyChange`.
 */
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Clock.h"

namespace earlink {

std::shared_ptr<HotkeyIndicatorDismissCountdown> HotkeyIndicatorDismissCountdown::make() {
  return std::make_shared<HotkeyIndicatorDismissCountdown>(Key());
}

HotkeyIndicatorDismissCountdown::~HotkeyIndicatorDismissCountdown() {
  // Cancels the pending item so it cannot fire after the countdown is gone.
  if (workItem_) workItem_->cancel();
}

void HotkeyIndicatorDismissCountdown::start(std::optional<double> duration, std::function<void()> action) {
  cancelExpiry();
  dismissAction_ = std::move(action);
  std::optional<double> effective;
  if (duration) {
    // NaN fails every comparison: it reads as 0, like a negative duration.
    effective = *duration > 0 ? std::min(*duration, kLongestDuration) : 0.0;
  }
  duration_ = effective;
  remainingDuration_ = effective;
  isPaused_ = false;
  if (!effective) {
    deadline_.reset();
  } else {
    deadline_ = platform::uptime() + *effective;
    scheduleExpiry(*effective);
  }
  notifyChange();
}

void HotkeyIndicatorDismissCountdown::clear() {
  cancelExpiry();
  dismissAction_ = nullptr;
  duration_.reset();
  deadline_.reset();
  remainingDuration_.reset();
  isPaused_ = false;
  notifyChange();
}

void HotkeyIndicatorDismissCountdown::pause() {
  if (!dismissAction_ || isPaused_ || !deadline_) return;
  // If the deadline has passed but the item has not run yet, this keeps 0, so resume schedules the
  // block for the next turn.
  remainingDuration_ = std::max(*deadline_ - platform::uptime(), 0.0);
  cancelExpiry();
  deadline_.reset();
  isPaused_ = true;
  notifyChange();
}

void HotkeyIndicatorDismissCountdown::resume() {
  if (!dismissAction_ || !isPaused_ || !remainingDuration_) return;
  isPaused_ = false;
  deadline_ = platform::uptime() + *remainingDuration_;
  scheduleExpiry(*remainingDuration_);
  notifyChange();
}

void HotkeyIndicatorDismissCountdown::cancelExpiry() {
  if (workItem_) workItem_->cancel();
  workItem_.reset();
  // Bumping the generation makes an item that was already dequeued see a mismatch in `expire`.
  ++generation_;
}

void HotkeyIndicatorDismissCountdown::scheduleExpiry(double after) {
  const std::uint64_t generation = ++generation_;
  // A weak reference, so a queued item does not keep the countdown alive.
  std::weak_ptr<HotkeyIndicatorDismissCountdown> weak = weak_from_this();
  auto item = platform::WorkItem::make([weak, generation] {
    if (auto self = weak.lock()) self->expire(generation);
  });
  if (workItem_) workItem_->cancel();
  workItem_ = item;
  platform::Queue::main()->asyncAfter(std::max(after, 0.0), item);
}

void HotkeyIndicatorDismissCountdown::expire(std::uint64_t generation) {
  if (generation != generation_ || isPaused_ || !dismissAction_) return;
  std::function<void()> action = dismissAction_;
  // Clearing first lets the action start a new countdown without it being wiped afterwards; the
  // local copy keeps the block alive after `clear` drops it.
  clear();
  action();
}

void HotkeyIndicatorDismissCountdown::notifyChange() {
  // A copy: the owner may replace the block from inside it.
  if (auto onChange = onChange_) onChange();
}

}  // namespace earlink
