#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"

// A simulated clipboard manager: reads the pasteboard's string `delay`
// seconds after each write, on its own thread, and keeps what it read.
namespace platform::sim {

class ClipboardManager : public std::enable_shared_from_this<ClipboardManager> {
 public:
  static std::shared_ptr<ClipboardManager> start(double delay);
  ~ClipboardManager();
  void stop();

  struct ReadRecord {
    double time;
    long changeCount;
    std::optional<std::string> text;
    bool operator==(const ReadRecord&) const = default;
  };
  std::vector<ReadRecord> reads() const;

  // Only start() can name the key.
  class Key {
    Key() = default;
    friend class ClipboardManager;
  };
  ClipboardManager(Key, double delay);

 private:
  void read(long changeCount);

  const double delay_;
  const std::shared_ptr<Queue> queue_;
  mutable std::mutex mutex_;
  std::uint64_t token_ = 0;
  std::vector<ReadRecord> reads_;
};

}  // namespace platform::sim
