/*
 * Keeps the process-wide general pasteboard: a mutex-guarded item list and change count, plus
 * write observers registered through sim::PasteboardControl. Written items attach to the
 * pasteboard, and clearing detaches them so that their promised data stops being served. Readers
 * copy the list and query the items without holding the pasteboard's lock.
 */
#include "platform/appkit/Pasteboard.h"

#include "platform/appkit/sim/PasteboardControl.h"

namespace platform {

std::shared_ptr<Pasteboard> Pasteboard::general() {
  static auto* pasteboard = new std::shared_ptr<Pasteboard>(new Pasteboard);
  return *pasteboard;
}

long Pasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

long Pasteboard::clearContents() {
  std::vector<std::shared_ptr<PasteboardItem>> dropped;
  long count;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
    // The first clear turns the initial count of 1 into 2 and returns 2.
    count = ++changeCount_;
  }
  // Outside the lock: dropping a provider may run its owner's teardown.
  for (const auto& item : dropped) item->detach();
  dropped.clear();
  return count;
}

bool Pasteboard::writeObjects(const std::vector<std::shared_ptr<PasteboardItem>>& items) {
  std::vector<std::function<void(long)>> observers;
  long count;
  {
    std::lock_guard lock(mutex_);
    for (const auto& item : items) {
      // A null or already written item stops the loop with false, and the items before it stay
      // appended; no write moves the change count.
      if (!item || !item->attach(shared_from_this())) return false;
      items_.push_back(item);
    }
    count = changeCount_;
    // Observers are copied and called after the lock is released, so one that reads or writes the
    // pasteboard does not deadlock on the non-recursive mutex.
    for (const auto& [token, observer] : writeObservers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer(count);
  return true;
}

std::vector<std::shared_ptr<PasteboardItem>> Pasteboard::pasteboardItems() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::vector<std::string> Pasteboard::types() const {
  auto items = pasteboardItems();
  return items.empty() ? std::vector<std::string>{} : items.front()->types();
}

std::optional<plist::Bytes> Pasteboard::dataForType(const std::string& type) const {
  for (const auto& item : pasteboardItems()) {
    for (const std::string& itemType : item->types()) {
      // The first item that lists the type answers; when its provider sets nothing the result is
      // empty and later items are not tried.
      if (itemType == type) return item->dataForType(type);
    }
  }
  return std::nullopt;
}

std::optional<std::string> Pasteboard::stringForType(const std::string& type) const {
  auto data = dataForType(type);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

namespace sim {

void PasteboardControl::reset() { Pasteboard::general()->clearContents(); }

std::uint64_t PasteboardControl::addWriteObserver(std::function<void(long)> observer) {
  auto pasteboard = Pasteboard::general();
  std::lock_guard lock(pasteboard->mutex_);
  // Tokens start at 1 and are never reused; removing an unknown token does nothing.
  std::uint64_t token = pasteboard->nextObserver_++;
  pasteboard->writeObservers_[token] = std::move(observer);
  return token;
}

void PasteboardControl::removeWriteObserver(std::uint64_t token) {
  auto pasteboard = Pasteboard::general();
  std::lock_guard lock(pasteboard->mutex_);
  pasteboard->writeObservers_.erase(token);
}

}  // namespace sim
}  // namespace platform
