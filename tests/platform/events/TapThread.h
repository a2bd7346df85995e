/*
 * TapThread starts a platform thread that creates an event tap for key downs and key ups at the
 * given location, installs the tap's run loop source, and runs that thread's loop. Under the
 * mutex, the callback records each event's type, its key code and whether it ran on that thread.
 * It returns null for the drop key so that event is dropped. Callers must let the loop run after
 * construction before relying on tap. take() hands over what was seen and empties the record.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/events/EventTap.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace platform {

// A tap on its own platform thread that drops the keys it is told to drop
// and records what it saw and where.
struct TapThread {
  struct Seen {
    cg::EventType type;
    std::int64_t keyCode;
    bool onTapThread;
  };
  static cg::Event* callback(cg::EventTapProxy, cg::EventType type, cg::Event* event, void* info) {
    auto* self = static_cast<TapThread*>(info);
    std::lock_guard lock(self->mutex);
    self->seen.push_back({type, event->integerValueField(cg::EventField::KeyboardEventKeycode),
                          Thread::current() == self->thread});
    // Returning null drops the event, and returning the event passes it on.
    return event->integerValueField(cg::EventField::KeyboardEventKeycode) == self->dropKey ? nullptr : event;
  }

  TapThread(cg::EventTapLocation location, std::int64_t drop) : dropKey(drop) {
    thread = Thread::make([this, location] {
      loop = RunLoop::current();
      tap = cg::EventTap::create(location, cg::EventTapPlacement::HeadInsert, cg::EventTapOptions::Default,
                                 cg::eventMaskBit(cg::EventType::KeyDown) | cg::eventMaskBit(cg::EventType::KeyUp),
                                 &callback, this);
      if (tap) loop->addSource(tap->createRunLoopSource(), RunLoopMode::Common);
      loop->addSource(RunLoopSource::makePort(), RunLoopMode::Default);
      loop->run();
    });
    thread->start();
  }
  ~TapThread() {
    if (tap) tap->invalidate();
    // stop is performed on the tap thread's own loop, which ends run() there.
    loop->perform([l = loop] { l->stop(); });
  }
  std::vector<Seen> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }

  std::int64_t dropKey;
  std::shared_ptr<Thread> thread;
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<cg::EventTap> tap;
  std::mutex mutex;
  std::vector<Seen> seen;
};

}  // namespace platform
