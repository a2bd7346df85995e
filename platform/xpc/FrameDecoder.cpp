#include "platform/xpc/FrameDecoder.h"

#include <exception>
#include <string>
#include <vector>

namespace platform::xpc {
namespace {

using Value = plist::Value;

// Builds the value from parse events, refusing input that nests deeper or
// holds more values than the bounds allow. The reader recurses once per
// nesting level, so stopping at the depth bound also bounds its stack.
class BoundedBuilder {
 public:
  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(Value::number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(Value::number_unsigned_t v) { return put(Value(v)); }
  bool number_float(Value::number_float_t v, const Value::string_t&) { return put(Value(v)); }
  bool string(Value::string_t& v) { return put(Value(std::move(v))); }
  bool binary(Value::binary_t& v) {
    if (v.has_subtype()) return false;
    return put(Value::binary(std::move(static_cast<std::vector<std::uint8_t>&>(v))));
  }
  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(Value::string_t& k) {
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Value take() { return std::move(root_); }

 private:
  Value* insert(Value v) {
    if (++nodes_ > kMaxValueNodes) return nullptr;
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    Value& slot = (*parent)[pendingKey_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Value v) { return insert(std::move(v)) != nullptr; }
  bool open(Value container) {
    if (open_.size() >= kMaxValueDepth) return false;
    Value* slot = insert(std::move(container));
    if (!slot) return false;
    open_.push_back(slot);
    return true;
  }
  bool close() {
    if (open_.empty()) return false;
    open_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> open_;
  Value::string_t pendingKey_;
  std::size_t nodes_ = 0;
};

}  // namespace

std::optional<plist::Bytes> encodeFrame(const plist::Value& value, std::size_t maxPayload) {
  std::vector<std::uint8_t> payload = Value::to_msgpack(value);
  if (payload.empty() || payload.size() > maxPayload) return std::nullopt;
  plist::Bytes frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  const auto n = static_cast<std::uint32_t>(payload.size());
  frame.push_back(static_cast<std::uint8_t>(n >> 24));
  frame.push_back(static_cast<std::uint8_t>(n >> 16));
  frame.push_back(static_cast<std::uint8_t>(n >> 8));
  frame.push_back(static_cast<std::uint8_t>(n));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::optional<plist::Value> decodePayload(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  BoundedBuilder builder;
  try {
    if (!Value::sax_parse(payload.begin(), payload.end(), &builder, nlohmann::json::input_format_t::msgpack,
                          /*strict=*/true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

void FrameDecoder::append(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameDecoder::Status FrameDecoder::next(plist::Value& out) {
  if (broken_) return Status::Malformed;
  const std::size_t available = buffer_.size() - offset_;
  if (available < kFrameHeaderSize) return Status::NeedMore;
  const std::uint8_t* p = buffer_.data() + offset_;
  const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  if (length == 0 || length > maxPayload_) {
    broken_ = true;
    buffer_.clear();
    offset_ = 0;
    return Status::Malformed;
  }
  if (available < kFrameHeaderSize + length) return Status::NeedMore;
  auto value = decodePayload(std::span<const std::uint8_t>(p + kFrameHeaderSize, length));
  if (!value) {
    broken_ = true;
    buffer_.clear();
    offset_ = 0;
    return Status::Malformed;
  }
  offset_ += kFrameHeaderSize + length;
  // Keep the buffer from growing without bound on a long-lived stream.
  if (offset_ > 64 * 1024 && offset_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
  }
  out = std::move(*value);
  return Status::Frame;
}

}  // namespace platform::xpc
