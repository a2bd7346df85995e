#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform {
class Pasteboard;
}

namespace earlink {

// The user's clipboard as saved before a paste overwrites it: the common
// data types (and the markers that say how clipboard tools should treat
// them), capped in size so a huge clipboard can neither stall the paste nor
// hold much memory. Main thread only.
//
// Saved data is shared with the pasteboard rather than copied: what the
// pasteboard hands out is immutable, so a save and a restore of a large item
// copy none of its bytes, and a later paste that takes a saved clipboard over
// copies none either.
struct SavedPasteboardContents {
  struct Entry {
    std::string type;
    // Never null in a capture.
    std::shared_ptr<const platform::plist::Bytes> data;
    // Entries are equal when their types and bytes are, shared or not.
    bool operator==(const Entry& other) const;
  };
  using Item = std::vector<Entry>;

  std::vector<Item> items;
  std::int64_t keptByteCount = 0;
  std::int64_t skippedTypeCount = 0;

  static constexpr std::int64_t kMaxBytesPerType = 10'000'000;
  static constexpr std::int64_t kMaxBytesTotal = 20'000'000;

  // Never fails; what is not kept is counted. A data provider that throws
  // counts as a type without data; the first failure of a capture is logged
  // once. Logs one summary line.
  static SavedPasteboardContents capture(platform::Pasteboard& pasteboard);
  // Clears the pasteboard, then writes the saved items back in one write.
  void restore(platform::Pasteboard& pasteboard) const;

  bool operator==(const SavedPasteboardContents&) const = default;
};

}  // namespace earlink
