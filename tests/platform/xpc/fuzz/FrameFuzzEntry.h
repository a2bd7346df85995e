#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::xpc::fuzz {

// Feeds arbitrary bytes through everything a peer's bytes reach before a
// message is acted on: the frame decoder (in chunks, as a socket delivers
// them), the message shape check and the argument check against an
// interface. Must never crash, hang or leak, whatever the input.
void consumeFrames(const std::uint8_t* data, std::size_t size);

}  // namespace platform::xpc::fuzz
