#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Plist.h"
#include "platform/xpc/MessagePack.h"

// Frames on a connection's byte stream: a 4-byte big-endian payload length,
// then the MessagePack encoding of one property-list value.
namespace platform::xpc {

inline constexpr std::size_t kFrameHeaderSize = 4;
// Nothing the system sends comes near this; a peer announcing more is broken.
inline constexpr std::size_t kMaxFramePayload = 1u << 20;
// Bounds on what one payload may unfold into, so that a small hostile frame
// can neither exhaust the stack nor the heap.
inline constexpr std::size_t kMaxValueDepth = msgpack::kMaxValueDepth;
inline constexpr std::size_t kMaxValueNodes = msgpack::kMaxValueNodes;

// The whole frame, or nullopt when the payload would exceed `maxPayload`.
std::optional<plist::Bytes> encodeFrame(const plist::Value& value, std::size_t maxPayload = kMaxFramePayload);

// Building a frame in a buffer the caller keeps: beginFrame() clears `out` and
// leaves room for the header, the payload is appended, finishFrame() writes
// the header; false when the payload is empty or exceeds `maxPayload`.
void beginFrame(plist::Bytes& out);
bool finishFrame(plist::Bytes& out, std::size_t maxPayload = kMaxFramePayload);

// The value of one payload, or nullopt when it is not exactly one well-formed
// MessagePack value within the bounds above (extension types are refused).
std::optional<plist::Value> decodePayload(std::span<const std::uint8_t> payload);

// Cuts a byte stream into frames. Once it has seen a malformed or oversized
// frame it stays broken: nothing after it is ever decoded. Its buffer is kept
// and reused, sized to the largest frame seen, so a reader can receive
// straight into it.
class FrameDecoder {
 public:
  enum class Status { NeedMore, Frame, Malformed };

  explicit FrameDecoder(std::size_t maxPayload = kMaxFramePayload) : maxPayload_(maxPayload) {}

  void append(std::span<const std::uint8_t> bytes);
  // Room to receive into: at least `minimum` bytes, and the whole rest of the
  // frame being read when its header has come. commit() then takes the
  // `count` bytes written at its start.
  std::span<std::uint8_t> writableSpace(std::size_t minimum);
  void commit(std::size_t count);
  // Frame: `out` holds the next value. An oversized frame is refused as soon
  // as its header arrives, before its payload is buffered.
  Status next(plist::Value& out);
  bool isBroken() const { return broken_; }

 private:
  std::size_t pending() const { return end_ - begin_; }
  void reserveTail(std::size_t room);
  Status fail();

  std::size_t maxPayload_;
  // [begin_, end_) of storage_ holds bytes not yet decoded.
  plist::Bytes storage_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool broken_ = false;
};

}  // namespace platform::xpc
