#pragma once

#include <cstddef>
#include <cstdint>

namespace earlink::bridge::fuzz {

// Feeds arbitrary bytes to the bridge's two dispatchers exactly as a peer's
// bytes reach them on a connection: frame decoding (in chunks, as a socket
// delivers them), the message shape check, the check against the exported
// interface, then dispatch to an exported object that uses every argument
// and answers every reply. The first byte picks the chunk size and which
// side receives. Must never crash, hang or leak, whatever the input.
// Answers how many messages reached the exported object.
std::size_t consumeBridgeFrames(const std::uint8_t* data, std::size_t size);

}  // namespace earlink::bridge::fuzz
