#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/PasteboardItem.h"
#include "platform/foundation/Plist.h"

namespace platform {

inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypeHTML = "public.html";
inline constexpr const char* kPasteboardTypeRTF = "public.rtf";
inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";
inline constexpr const char* kPasteboardTypeURL = "public.url";
inline constexpr const char* kPasteboardTypePNG = "public.png";
inline constexpr const char* kPasteboardTypeTIFF = "public.tiff";

namespace sim {
class PasteboardControl;
}

// The general pasteboard, shared by every simulated application. Anyone may
// write at any time from any thread. The change count moves when the contents
// are cleared; serving promised data does not move it.
class Pasteboard : public std::enable_shared_from_this<Pasteboard> {
 public:
  static std::shared_ptr<Pasteboard> general();

  long changeCount() const;
  // Empties the pasteboard, drops the providers, and returns the new count.
  long clearContents();
  // Appends the items; an item written before (here or elsewhere) is refused.
  bool writeObjects(const std::vector<std::shared_ptr<PasteboardItem>>& items);
  std::vector<std::shared_ptr<PasteboardItem>> pasteboardItems() const;

  // Readers' shortcuts over the first item that has the type.
  std::vector<std::string> types() const;
  std::optional<plist::Bytes> dataForType(const std::string& type) const;
  std::optional<std::string> stringForType(const std::string& type) const;

 private:
  friend class sim::PasteboardControl;
  Pasteboard() = default;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<PasteboardItem>> items_;
  long changeCount_ = 1;
  // Simulation: who wants to hear about writes.
  std::map<std::uint64_t, std::function<void(long)>> writeObservers_;
  std::uint64_t nextObserver_ = 1;
};

}  // namespace platform
