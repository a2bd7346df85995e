#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::sim::fuzz {

// Reads arbitrary bytes as a service process's Bluetooth world file. The
// reader must never crash, hang or leak, must give the same answer twice, and
// must name what it refuses. Answers the first rule broken, described, or
// nullopt.
std::optional<std::string> checkWorldFile(const std::uint8_t* data, std::size_t size);

// Whether the last input on this thread read as a world.
bool lastWorldFileRead();

}  // namespace platform::sim::fuzz
