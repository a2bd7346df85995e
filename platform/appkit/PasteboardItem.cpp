/*
 * Stores a pasteboard item's typed entries, each holding data or a provider, under the item's
 * mutex. Once attach is called, the setters are refused; detach hides every type and drops the
 * providers. Reading a promised type runs the provider outside the lock, with a thread-local
 * Resolution naming the item and type, so the provider's own set call fills that read's result.
 */
#include "platform/appkit/PasteboardItem.h"

#include <algorithm>

#include "platform/appkit/Pasteboard.h"

namespace platform {

namespace {

// The read a provider is answering on this thread: what it sets for the asked
// type goes to that reader.
struct Resolution {
  const PasteboardItem* item;
  const std::string* type;
  PasteboardItem::SharedData data;
};
// Each thread has its own current read, so readers on different threads never take each other's
// data; nested reads chain through ResolutionScope's outer pointers.
thread_local Resolution* tlsResolution = nullptr;

// Makes a resolution the thread's current one for its scope, and puts the
// outer one back on every exit, a throwing provider's included: a pointer
// left behind would name a dead stack frame.
class ResolutionScope {
 public:
  explicit ResolutionScope(Resolution& resolution) : outer_(tlsResolution) { tlsResolution = &resolution; }
  ~ResolutionScope() { tlsResolution = outer_; }
  ResolutionScope(const ResolutionScope&) = delete;
  ResolutionScope& operator=(const ResolutionScope&) = delete;

 private:
  Resolution* outer_;
};

}  // namespace

std::shared_ptr<PasteboardItem> PasteboardItem::make() { return std::shared_ptr<PasteboardItem>(new PasteboardItem); }

std::vector<std::string> PasteboardItem::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (detached_) return out;
  for (const Entry& entry : entries_) out.push_back(entry.type);
  return out;
}

// The caller holds mutex_. A type not yet present is appended, so types keep the order in which
// they were first set.
PasteboardItem::Entry& PasteboardItem::entryLocked(const std::string& type) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
  if (it != entries_.end()) return *it;
  entries_.push_back(Entry{type, nullptr, nullptr});
  return entries_.back();
}

bool PasteboardItem::setDataForType(plist::Bytes data, const std::string& type) {
  return setSharedDataForType(std::make_shared<const plist::Bytes>(std::move(data)), type);
}

bool PasteboardItem::setSharedDataForType(SharedData data, const std::string& type) {
  if (!data) return false;
  // Inside a provider that is answering this item and type on this thread, the data goes only to
  // that reader and is not stored. The entry keeps its provider, so the next read asks again, and
  // this path stays open after the item is written.
  if (tlsResolution && tlsResolution->item == this && *tlsResolution->type == type) {
    tlsResolution->data = std::move(data);
    return true;
  }
  std::lock_guard lock(mutex_);
  if (written_) return false;
  Entry& entry = entryLocked(type);
  entry.data = std::move(data);
  entry.provider.reset();
  return true;
}

bool PasteboardItem::setStringForType(std::string_view string, const std::string& type) {
  return setDataForType(plist::Bytes(string.begin(), string.end()), type);
}

bool PasteboardItem::setDataProviderForTypes(std::shared_ptr<PasteboardItemDataProvider> provider,
                                             const std::vector<std::string>& types) {
  if (!provider) return false;
  std::lock_guard lock(mutex_);
  // An empty types list succeeds and changes nothing.
  if (written_) return false;
  for (const std::string& type : types) {
    Entry& entry = entryLocked(type);
    entry.data.reset();
    entry.provider = provider;
  }
  return true;
}

std::optional<plist::Bytes> PasteboardItem::dataForType(const std::string& type) {
  SharedData data = sharedDataForType(type);
  if (!data) return std::nullopt;
  return *data;
}

PasteboardItem::SharedData PasteboardItem::sharedDataForType(const std::string& type) {
  std::shared_ptr<PasteboardItemDataProvider> provider;
  std::shared_ptr<Pasteboard> pasteboard;
  {
    std::lock_guard lock(mutex_);
    if (detached_) return nullptr;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    if (it == entries_.end()) return nullptr;
    if (it->data) return it->data;
    provider = it->provider;
    // The provider and pasteboard are copied out so that the provider runs without mutex_ held and
    // stays alive even if detach drops it meanwhile.
    pasteboard = pasteboard_.lock();
  }
  // A promise is only kept once the item is on a pasteboard.
  if (!provider || !pasteboard) return nullptr;
  Resolution resolution{this, &type, nullptr};
  {
    ResolutionScope scope(resolution);
    provider->provideDataForType(*pasteboard, *this, type);
  }
  // Null when the provider set nothing for the type.
  return std::move(resolution.data);
}

std::optional<std::string> PasteboardItem::stringForType(const std::string& type) {
  auto data = dataForType(type);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool PasteboardItem::attach(const std::shared_ptr<Pasteboard>& pasteboard) {
  std::lock_guard lock(mutex_);
  if (written_) return false;
  // written_ is never cleared, so an item stays fixed and cannot be written again, even after the
  // pasteboard has been cleared.
  written_ = true;
  pasteboard_ = pasteboard;
  return true;
}

void PasteboardItem::detach() {
  std::lock_guard lock(mutex_);
  detached_ = true;
  for (Entry& entry : entries_) entry.provider.reset();
}

}  // namespace platform
