#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/events/Event.h"
#include "platform/foundation/RunLoop.h"

namespace platform::sim {
class SimKeyboard;
}

namespace platform::cg {

enum class EventTapPlacement { HeadInsert, TailAppend };
enum class EventTapOptions { Default, ListenOnly };

using EventTapProxy = const void*;
// Returns the event to pass on, or nullptr to drop it (an active filter
// only). For the two tap-disabled types the return value is ignored.
using EventTapCallback = Event* (*)(EventTapProxy proxy, EventType type, Event* event, void* userInfo);

// A keyboard event tap (a mach port). Its callback runs on the run loop its
// run-loop source was added to.
class EventTap : public std::enable_shared_from_this<EventTap> {
 public:
  // nullptr when the system refuses the tap.
  static std::shared_ptr<EventTap> create(EventTapLocation location, EventTapPlacement placement,
                                          EventTapOptions options, EventMask mask, EventTapCallback callback,
                                          void* userInfo);

  // nullptr when the port is no longer valid (or the system fails it).
  std::shared_ptr<RunLoopSource> createRunLoopSource();
  void enable(bool enable);
  bool isEnabled() const { return enabled_.load(std::memory_order_acquire); }
  bool isValid() const { return valid_.load(std::memory_order_acquire); }
  // Disables the tap for good; events waiting for it pass on unseen.
  void invalidate();

  EventTapLocation location() const { return location_; }
  EventTapPlacement placement() const { return placement_; }

  // Only create() can name the key.
  class Key {
    Key() = default;
    friend class EventTap;
  };
  EventTap(Key, EventTapLocation location, EventTapPlacement placement, EventTapOptions options, EventMask mask,
           EventTapCallback callback, void* userInfo);

 private:
  friend class platform::sim::SimKeyboard;
  using Continuation = std::function<void(std::shared_ptr<Event>)>;
  struct Delivery {
    EventType type;
    std::shared_ptr<Event> event;
    Continuation onPass;  // null for the disabled notifications
  };

  // Queues work for the tap's run loop; false when nothing services the tap.
  bool deliver(Delivery delivery);
  void drain();
  void disableBySystem(EventType notification);

  const EventTapLocation location_;
  const EventTapPlacement placement_;
  const EventTapOptions options_;
  const EventMask mask_;
  const EventTapCallback callback_;
  void* const userInfo_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> valid_{true};
  std::mutex mutex_;
  std::deque<Delivery> queue_;
  std::weak_ptr<RunLoopSource> source_;
};

}  // namespace platform::cg
