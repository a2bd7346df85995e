#pragma once

#include <cstdint>
#include <functional>

// Simulation control of the general pasteboard.
namespace platform::sim {

class PasteboardControl {
 public:
  // Empties the general pasteboard (the change count moves as for a clear).
  static void reset();
  // Called on the writer's thread after each write, with the change count.
  static std::uint64_t addWriteObserver(std::function<void(long changeCount)> observer);
  static void removeWriteObserver(std::uint64_t token);
};

}  // namespace platform::sim
