#pragma once

#include <string>

namespace platform {

class Pasteboard;
class PasteboardItem;

// Serves promised data on demand. Called on the reading thread, possibly more
// than once; it answers by setting the data for `type` on `item` before it
// returns. Dropped when the pasteboard's contents are cleared.
class PasteboardItemDataProvider {
 public:
  virtual ~PasteboardItemDataProvider() = default;
  virtual void provideDataForType(Pasteboard& pasteboard, PasteboardItem& item, const std::string& type) = 0;
};

}  // namespace platform
