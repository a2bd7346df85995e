/*
 * Turns property-list values into length-prefixed frames and cuts an incoming byte stream back
 * into values. A frame is built in place: beginFrame() zeroes four header bytes, the MessagePack
 * payload is appended after them, and finishFrame() writes the payload length over the header.
 * FrameDecoder holds undecoded bytes in the window [begin_, end_) of one reused buffer. Bytes come
 * in through append(), or through writableSpace() followed by commit(). next() takes whole frames
 * off the front, and fail() latches the broken state and frees the buffer.
 */
#include "platform/xpc/FrameDecoder.h"

#include <algorithm>
#include <cstring>

namespace platform::xpc {

std::optional<plist::Bytes> encodeFrame(const plist::Value& value, std::size_t maxPayload) {
  plist::Bytes frame;
  beginFrame(frame);
  msgpack::append(frame, value);
  if (!finishFrame(frame, maxPayload)) return std::nullopt;
  return frame;
}

void beginFrame(plist::Bytes& out) { out.assign(kFrameHeaderSize, 0); }

bool finishFrame(plist::Bytes& out, std::size_t maxPayload) {
  // An empty payload is refused here, just as decodePayload() refuses one on the reading side.
  if (out.size() <= kFrameHeaderSize) return false;
  const std::size_t length = out.size() - kFrameHeaderSize;
  if (length > maxPayload) return false;
  const auto n = static_cast<std::uint32_t>(length);
  // Big-endian, most significant byte first: a 300-byte payload (0x12C) gives the header 00 00 01
  // 2C.
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  return true;
}

std::optional<plist::Value> decodePayload(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  return msgpack::decode(payload);
}

void FrameDecoder::reserveTail(std::size_t room) {
  // There is already enough room after end_, so nothing moves.
  if (storage_.size() - end_ >= room) return;
  // Example: storage 64, begin_ 40, end_ 50, room 30. The tail has only 14 bytes, so the 10
  // pending bytes move to the front, end_ becomes 10, the tail becomes 54, and no resize is
  // needed.
  if (begin_ > 0) {
    // Move what is left to the front rather than grow.
    std::memmove(storage_.data(), storage_.data() + begin_, pending());
    end_ -= begin_;
    begin_ = 0;
  }
  // Growth goes only to end_ + room, so the buffer ends up the size of the largest frame seen.
  if (storage_.size() - end_ < room) storage_.resize(end_ + room);
}

void FrameDecoder::append(std::span<const std::uint8_t> bytes) {
  if (broken_ || bytes.empty()) return;
  reserveTail(bytes.size());
  std::memcpy(storage_.data() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

std::span<std::uint8_t> FrameDecoder::writableSpace(std::size_t minimum) {
  std::size_t room = minimum;
  if (!broken_ && pending() >= kFrameHeaderSize) {
    const std::uint8_t* p = storage_.data() + begin_;
    const std::size_t length =
        (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    // An oversized frame is refused by next(); it never sizes the buffer.
    if (length <= maxPayload_) room = std::max(room, kFrameHeaderSize + length - std::min(pending(), kFrameHeaderSize + length));
  }
  reserveTail(room);
  return {storage_.data() + end_, storage_.size() - end_};
}

void FrameDecoder::commit(std::size_t count) {
  if (broken_) return;
  // Clamping keeps end_ inside the buffer even if `count` exceeds the span handed out.
  end_ = std::min(end_ + count, storage_.size());
}

FrameDecoder::Status FrameDecoder::fail() {
  broken_ = true;
  begin_ = end_ = 0;
  // Assigning a fresh vector releases the memory, not just the contents.
  storage_ = plist::Bytes();
  return Status::Malformed;
}

FrameDecoder::Status FrameDecoder::next(plist::Value& out) {
  if (broken_) return Status::Malformed;
  const std::size_t available = pending();
  if (available < kFrameHeaderSize) {
    // Resetting an empty window lets the next bytes land at the front without a memmove.
    if (available == 0) begin_ = end_ = 0;
    return Status::NeedMore;
  }
  const std::uint8_t* p = storage_.data() + begin_;
  const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  // A zero or oversized length is judged from the header alone, before any payload is buffered.
  if (length == 0 || length > maxPayload_) return fail();
  if (available < kFrameHeaderSize + length) return Status::NeedMore;
  auto value = decodePayload(std::span<const std::uint8_t>(p + kFrameHeaderSize, length));
  if (!value) return fail();
  begin_ += kFrameHeaderSize + length;
  if (begin_ == end_) begin_ = end_ = 0;
  out = std::move(*value);
  return Status::Frame;
}

}  // namespace platform::xpc
