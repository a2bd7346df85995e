/*
 * A simulated clipboard manager that, after each pasteboard write, schedules a read of the string
 * `delay_` seconds later on its own serial queue and appends what it found with the uptime and
 * change count. The observer and delayed block hold only weak pointers, so a manager released
 * before the delay reads nothing. stop clears the stored token before removing the observer, so a
 * second stop or the destructor does nothing further.
 */
#include "platform/appkit/sim/ClipboardManager.h"

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/sim/PasteboardControl.h"
#include "platform/foundation/Clock.h"

namespace platform::sim {

ClipboardManager::ClipboardManager(Key, double delay)
    : delay_(delay), queue_(Queue::makeSerial("sim.clipboard-manager", QualityOfService::Utility)) {}

std::shared_ptr<ClipboardManager> ClipboardManager::start(double delay) {
  auto manager = std::make_shared<ClipboardManager>(Key(), delay);
  std::weak_ptr<ClipboardManager> weak = manager;
  const std::uint64_t token = PasteboardControl::addWriteObserver([weak](long changeCount) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->asyncAfter(self->delay_, [weak, changeCount] {
      if (auto manager = weak.lock()) manager->read(changeCount);
    });
  });
  // The token is stored under the lock after registration so a concurrent stop sees either 0 or
  // the full token.
  std::lock_guard lock(manager->mutex_);
  manager->token_ = token;
  return manager;
}

ClipboardManager::~ClipboardManager() { stop(); }

void ClipboardManager::stop() {
  std::uint64_t token;
  {
    std::lock_guard lock(mutex_);
    token = token_;
    token_ = 0;
  }
  if (token) PasteboardControl::removeWriteObserver(token);
}

void ClipboardManager::read(long changeCount) {
  auto text = Pasteboard::general()->stringForType(kPasteboardTypeString);
  std::lock_guard lock(mutex_);
  // The text is read before locking; a pasteboard without a string gives an empty optional.
  reads_.push_back({uptime(), changeCount, std::move(text)});
}

std::vector<ClipboardManager::ReadRecord> ClipboardManager::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace platform::sim
