#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"

namespace earlink {

// Ends sheets left attached to a sheet window whose own sheet session has
// ended (a nested sheet left behind): after every sheet end it sweeps the
// application's windows on the next turn of the main queue and again 0.5 s
// later. Main thread only.
class LeftoverNestedSheetCloser final : public std::enable_shared_from_this<LeftoverNestedSheetCloser> {
 public:
  static std::shared_ptr<LeftoverNestedSheetCloser> make();
  ~LeftoverNestedSheetCloser();

  struct Key {
   private:
    Key() = default;
    friend class LeftoverNestedSheetCloser;
  };
  explicit LeftoverNestedSheetCloser(Key) {}

 private:
  void observeSheetEnds();
  static void sweep();

  std::optional<platform::NotificationCenter::Token> sheetEndObserver_;
};

}  // namespace earlink
