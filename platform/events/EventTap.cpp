/*
 * Implements the tap side of the simulated event path. The keyboard hands a tap a Delivery through
 * deliver(), which queues it under the mutex and signals the tap's run-loop source. The source's
 * handler calls drain() on that run loop, and drain() runs the callback without the lock and then
 * resumes the event with the delivery's continuation. createRunLoopSource() must come first, and
 * the returned source must stay alive. Otherwise deliver() reports false and routing skips the
 * tap. invalidate() releases queued events onward unseen.
 */
#include "platform/events/EventTap.h"

#include "platform/events/sim/SimKeyboard.h"

namespace platform::cg {

std::shared_ptr<EventTap> EventTap::create(EventTapLocation location, EventTapPlacement placement,
                                           EventTapOptions options, EventMask mask, EventTapCallback callback,
                                           void* userInfo) {
  // A null callback is rejected before the keyboard is asked, so it does not count as a creation
  // attempt. A refused level does count.
  if (!callback || !sim::SimKeyboard::shared().allowsTapCreation(location)) return nullptr;
  auto tap = std::make_shared<EventTap>(Key(), location, placement, options, mask, callback, userInfo);
  sim::SimKeyboard::shared().registerTap(tap);
  return tap;
}

EventTap::EventTap(Key, EventTapLocation location, EventTapPlacement placement, EventTapOptions options,
                   EventMask mask, EventTapCallback callback, void* userInfo)
    : location_(location),
      placement_(placement),
      options_(options),
      mask_(mask),
      callback_(callback),
      userInfo_(userInfo) {}

std::shared_ptr<RunLoopSource> EventTap::createRunLoopSource() {
  if (!isValid() || !sim::SimKeyboard::shared().allowsRunLoopSourceCreation()) return nullptr;
  // The handler holds only a weak reference, so the source does not keep the tap alive. After the
  // tap is gone, a signal does nothing.
  std::weak_ptr<EventTap> weak = weak_from_this();
  auto source = RunLoopSource::make([weak] {
    if (auto tap = weak.lock()) tap->drain();
  });
  std::lock_guard lock(mutex_);
  // Only a weak reference is kept, so the tap receives events only while its caller holds the
  // source. A second call replaces the first source here.
  source_ = source;
  return source;
}

void EventTap::enable(bool enable) {
  // Ignored after invalidate(), so an invalidated tap cannot be turned back on.
  if (!isValid()) return;
  enabled_.store(enable, std::memory_order_release);
}

void EventTap::invalidate() {
  // The exchange lets exactly one caller run the teardown.
  if (!valid_.exchange(false)) return;
  enabled_.store(false, std::memory_order_release);
  std::deque<Delivery> stranded;
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    // Queued work is swapped out under the lock, but the continuations run afterwards without it.
    // They route onward and lock the keyboard and other taps. Stranded disabled-notifications have
    // no continuation and are discarded.
    stranded.swap(queue_);
    source = source_.lock();
  }
  if (source) source->invalidate();
  for (auto& delivery : stranded) {
    if (delivery.onPass) delivery.onPass(delivery.event);
  }
}

bool EventTap::deliver(Delivery delivery) {
  std::shared_ptr<RunLoopSource> source;
  {
    std::lock_guard lock(mutex_);
    source = source_.lock();
    // Checking the source under the same lock as the push means nothing is queued for a source
    // that is already invalid. A false return makes routing move on to the next tap.
    if (!source || !source->isValid()) return false;
    queue_.push_back(std::move(delivery));
  }
  source->signal();
  return true;
}

void EventTap::disableBySystem(EventType notification) {
  // Unlike invalidate(), the tap stays valid, so enable(true) can turn it back on.
  enabled_.store(false, std::memory_order_release);
  if (notification == EventType::Null) return;  // silently
  auto event = std::make_shared<Event>();
  event->setType(notification);
  // The notification has no continuation, so drain() hands it to the callback whatever the mask or
  // enabled state.
  deliver({notification, std::move(event), nullptr});
}

void EventTap::drain() {
  for (;;) {
    Delivery delivery;
    {
      std::lock_guard lock(mutex_);
      // Items are popped one at a time and the lock is released before each callback. Callbacks
      // and continuations can therefore queue further deliveries to this tap.
      if (queue_.empty()) return;
      delivery = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!delivery.onPass) {
      callback_(this, delivery.type, delivery.event.get(), userInfo_);
      continue;
    }
    // Validity, enabled state and mask are read when the item is drained, not when it was queued.
    // For example, KeyDown is bit 1<<10, so a mask of 0x400 sees key downs only.
    const bool sees = isValid() && isEnabled() && (mask_ & eventMaskBit(delivery.type)) != 0;
    if (!sees) {
      delivery.onPass(delivery.event);
      continue;
    }
    Event* result = callback_(this, delivery.type, delivery.event.get(), userInfo_);
    // A listen-only tap cannot change or drop the event: even a null or different result passes
    // the original on.
    if (options_ == EventTapOptions::ListenOnly || result == delivery.event.get()) {
      delivery.onPass(delivery.event);
    } else if (result) {
      // A different event is copied, so the callback keeps ownership of the object it returned.
      delivery.onPass(std::make_shared<Event>(*result));
    } else {
      // A null result ends the event's route here: it is recorded as dropped and never reaches an
      // application.
      sim::SimKeyboard::shared().noteDropped(delivery.event);
    }
  }
}

}  // namespace platform::cg
