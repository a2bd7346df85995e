#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Plist.h"

// Frames on a connection's byte stream: a 4-byte big-endian payload length,
// then the MessagePack encoding of one property-list value.
namespace platform::xpc {

inline constexpr std::size_t kFrameHeaderSize = 4;
// Nothing the system sends comes near this; a peer announcing more is broken.
inline constexpr std::size_t kMaxFramePayload = 1u << 20;
// Bounds on what one payload may unfold into, so that a small hostile frame
// can neither exhaust the stack nor the heap.
inline constexpr std::size_t kMaxValueDepth = 32;
inline constexpr std::size_t kMaxValueNodes = 1u << 16;

// The whole frame, or nullopt when the payload would exceed `maxPayload`.
std::optional<plist::Bytes> encodeFrame(const plist::Value& value, std::size_t maxPayload = kMaxFramePayload);

// The value of one payload, or nullopt when it is not exactly one well-formed
// MessagePack value within the bounds above (extension types are refused).
std::optional<plist::Value> decodePayload(std::span<const std::uint8_t> payload);

// Cuts a byte stream into frames. Once it has seen a malformed or oversized
// frame it stays broken: nothing after it is ever decoded.
class FrameDecoder {
 public:
  enum class Status { NeedMore, Frame, Malformed };

  explicit FrameDecoder(std::size_t maxPayload = kMaxFramePayload) : maxPayload_(maxPayload) {}

  void append(std::span<const std::uint8_t> bytes);
  // Frame: `out` holds the next value. An oversized frame is refused as soon
  // as its header arrives, before its payload is buffered.
  Status next(plist::Value& out);
  bool isBroken() const { return broken_; }

 private:
  std::size_t maxPayload_;
  plist::Bytes buffer_;
  std::size_t offset_ = 0;
  bool broken_ = false;
};

}  // namespace platform::xpc
