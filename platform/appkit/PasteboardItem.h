#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/PasteboardItemDataProvider.h"
#include "platform/foundation/Plist.h"

namespace platform {

class Pasteboard;

// One item of a pasteboard: an ordered list of types, each with its data or
// with a provider that serves the data when someone reads it. Once written to
// a pasteboard an item is fixed, except that a provider answers a read by
// setting the data it was asked for.
class PasteboardItem : public std::enable_shared_from_this<PasteboardItem> {
 public:
  static std::shared_ptr<PasteboardItem> make();

  // Data as held by the pasteboard: immutable once set, so readers and
  // writers may share it instead of copying it.
  using SharedData = std::shared_ptr<const plist::Bytes>;

  std::vector<std::string> types() const;
  bool setDataForType(plist::Bytes data, const std::string& type);
  // Takes the data without copying it; refused when null.
  bool setSharedDataForType(SharedData data, const std::string& type);
  bool setStringForType(std::string_view string, const std::string& type);
  bool setDataProviderForTypes(std::shared_ptr<PasteboardItemDataProvider> provider,
                               const std::vector<std::string>& types);
  // A promised type asks its provider on the calling thread, every time; what
  // the provider throws reaches the reader. Nothing once the pasteboard has
  // been cleared since the item was written.
  std::optional<plist::Bytes> dataForType(const std::string& type);
  // The same without a copy: null where dataForType has nothing.
  SharedData sharedDataForType(const std::string& type);
  std::optional<std::string> stringForType(const std::string& type);

 private:
  friend class Pasteboard;
  PasteboardItem() = default;

  struct Entry {
    std::string type;
    SharedData data;
    std::shared_ptr<PasteboardItemDataProvider> provider;
  };
  Entry& entryLocked(const std::string& type);
  // Called by the pasteboard: the item now belongs to it / no longer does.
  bool attach(const std::shared_ptr<Pasteboard>& pasteboard);
  void detach();

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool written_ = false;
  bool detached_ = false;
  std::weak_ptr<Pasteboard> pasteboard_;
};

}  // namespace platform
