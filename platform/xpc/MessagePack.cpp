/*
 * Writes property-list values as MessagePack into a caller's buffer and reads one payload back
 * into a value. The writer picks the shortest form for every integer, length and float, with
 * putSized() and putBig() shared by strings, arrays and maps. Reader is a recursive descent over a
 * byte range whose depth and node count are capped. decode() accepts a payload only when Reader
 * consumes every byte. Integers that are not negative come back as unsigned numbers, since the
 * writer always gives them an unsigned form.
 */
#include "platform/xpc/MessagePack.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace platform::xpc::msgpack {
namespace {

using Value = plist::Value;

void putByte(plist::Bytes& out, std::uint8_t b) { out.push_back(b); }

// Big-endian, as MessagePack wants every multi-byte number.
template <typename T>
void putBig(plist::Bytes& out, std::uint8_t marker, T value) {
  using U = std::make_unsigned_t<T>;
  // Bytes are filled from the last index backwards, so the most significant comes first:
  // putBig(out, 0xcd, std::uint16_t{0x1234}) appends cd 12 34. Signed values are turned into their
  // unsigned bit pattern first, so the shifts work on plain bits.
  auto u = static_cast<U>(value);
  std::uint8_t bytes[1 + sizeof(U)];
  bytes[0] = marker;
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    bytes[sizeof(U) - i] = static_cast<std::uint8_t>(u & 0xff);
    u = static_cast<U>(u >> 8);
  }
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void putBlock(plist::Bytes& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void putSigned(plist::Bytes& out, std::int64_t v) {
  // Non-negative values take the unsigned forms, and -1 to -32 fit the one-byte negative fixint;
  // further down each step widens: -33 becomes d0 df and -200 becomes d1 ff 38.
  if (v >= 0) return appendUnsigned(out, static_cast<std::uint64_t>(v));
  if (v >= -32) return putByte(out, static_cast<std::uint8_t>(v));
  if (v >= std::numeric_limits<std::int8_t>::min()) return putBig(out, 0xd0, static_cast<std::int8_t>(v));
  if (v >= std::numeric_limits<std::int16_t>::min()) return putBig(out, 0xd1, static_cast<std::int16_t>(v));
  if (v >= std::numeric_limits<std::int32_t>::min()) return putBig(out, 0xd2, static_cast<std::int32_t>(v));
  putBig(out, 0xd3, v);
}

void putFloat(plist::Bytes& out, double v) {
  // The range test comes before the cast because converting a double outside float's range is
  // undefined; NaN and infinities fail it and take 64 bits. 0.5 survives the round trip and is
  // written as ca plus four bytes, while 0.1 does not and takes cb plus eight.
  if (v >= std::numeric_limits<float>::lowest() && v <= std::numeric_limits<float>::max()) {
    const auto narrow = static_cast<float>(v);
    if (static_cast<double>(narrow) == v) return putBig(out, 0xca, std::bit_cast<std::uint32_t>(narrow));
  }
  putBig(out, 0xcb, std::bit_cast<std::uint64_t>(v));
}

void putSized(plist::Bytes& out, std::size_t n, std::uint8_t fixBase, std::size_t fixLimit, std::uint8_t m8,
              std::uint8_t m16, std::uint8_t m32) {
  // Below fixLimit the count is ORed into fixBase's low bits, and an m8 of 0 marks a type without
  // an 8-bit form. A 40-byte string gives d9 28, while a 20-element array skips to dc 00 14.
  if (n < fixLimit) return putByte(out, static_cast<std::uint8_t>(fixBase | n));
  if (m8 != 0 && n <= 0xff) {
    putByte(out, m8);
    return putByte(out, static_cast<std::uint8_t>(n));
  }
  if (n <= 0xffff) return putBig(out, m16, static_cast<std::uint16_t>(n));
  putBig(out, m32, static_cast<std::uint32_t>(n));
}

void putBinaryHeader(plist::Bytes& out, std::size_t n) {
  // Binary data has no fix form, so even an empty block takes c4 00.
  if (n <= 0xff) {
    putByte(out, 0xc4);
    return putByte(out, static_cast<std::uint8_t>(n));
  }
  if (n <= 0xffff) return putBig(out, 0xc5, static_cast<std::uint16_t>(n));
  putBig(out, 0xc6, static_cast<std::uint32_t>(n));
}

// Reads one value at a time from a payload, building the tree as it goes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}

  bool value(Value& out, std::size_t depth) {
    // nodes_ counts every value read, containers included, across the whole payload, while depth
    // is passed down per branch.
    if (++nodes_ > kMaxValueNodes || p_ == end_) return false;
    const std::uint8_t b = *p_++;
    // Positive fixints 0x00 to 0x7f and negative fixints 0xe0 to 0xff carry the value in the
    // marker byte itself; the three masks below pick out fixstr, fixarray and fixmap, whose ranges
    // do not overlap.
    if (b <= 0x7f) return put(out, Value(static_cast<Value::number_unsigned_t>(b)));
    if (b >= 0xe0) return put(out, Value(static_cast<Value::number_integer_t>(static_cast<std::int8_t>(b))));
    if ((b & 0xe0) == 0xa0) return string(out, b & 0x1f);
    if ((b & 0xf0) == 0x90) return array(out, b & 0x0f, depth);
    if ((b & 0xf0) == 0x80) return map(out, b & 0x0f, depth);
    std::uint64_t n = 0;
    switch (b) {
      case 0xc0: return put(out, Value(nullptr));
      case 0xc2: return put(out, Value(false));
      case 0xc3: return put(out, Value(true));
      case 0xc4: return number(1, n) && binary(out, n);
      case 0xc5: return number(2, n) && binary(out, n);
      case 0xc6: return number(4, n) && binary(out, n);
      case 0xca: {
        if (!number(4, n)) return false;
        // A 32-bit float is widened to double on reading.
        return put(out, Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(n)))));
      }
      case 0xcb: return number(8, n) && put(out, Value(std::bit_cast<double>(n)));
      case 0xcc: return number(1, n) && put(out, Value(static_cast<Value::number_unsigned_t>(n)));
      case 0xcd: return number(2, n) && put(out, Value(static_cast<Value::number_unsigned_t>(n)));
      case 0xce: return number(4, n) && put(out, Value(static_cast<Value::number_unsigned_t>(n)));
      case 0xcf: return number(8, n) && put(out, Value(static_cast<Value::number_unsigned_t>(n)));
      case 0xd0: return number(1, n) && put(out, Value(static_cast<std::int64_t>(static_cast<std::int8_t>(n))));
      case 0xd1: return number(2, n) && put(out, Value(static_cast<std::int64_t>(static_cast<std::int16_t>(n))));
      case 0xd2: return number(4, n) && put(out, Value(static_cast<std::int64_t>(static_cast<std::int32_t>(n))));
      case 0xd3: return number(8, n) && put(out, Value(static_cast<std::int64_t>(n)));
      case 0xd9: return number(1, n) && string(out, n);
      case 0xda: return number(2, n) && string(out, n);
      case 0xdb: return number(4, n) && string(out, n);
      case 0xdc: return number(2, n) && array(out, n, depth);
      case 0xdd: return number(4, n) && array(out, n, depth);
      case 0xde: return number(2, n) && map(out, n, depth);
      case 0xdf: return number(4, n) && map(out, n, depth);
      default:
        // 0xc1 is never used; everything else left is an extension type.
        return false;
    }
  }

  bool atEnd() const { return p_ == end_; }

 private:
  static bool put(Value& out, Value v) {
    out = std::move(v);
    return true;
  }

  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  bool number(std::size_t width, std::uint64_t& n) {
    if (left() < width) return false;
    n = 0;
    // Big-endian: the bytes 01 00 with width 2 give 256.
    for (std::size_t i = 0; i < width; ++i) n = (n << 8) | p_[i];
    p_ += width;
    return true;
  }

  bool string(Value& out, std::uint64_t n) {
    if (left() < n) return false;
    out = Value(std::string(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n)));
    p_ += n;
    return true;
  }

  bool binary(Value& out, std::uint64_t n) {
    if (left() < n) return false;
    out = Value::binary(std::vector<std::uint8_t>(p_, p_ + n));
    p_ += n;
    return true;
  }

  bool key(std::string& out) {
    if (p_ == end_) return false;
    const std::uint8_t b = *p_++;
    std::uint64_t n = 0;
    if ((b & 0xe0) == 0xa0) {
      n = b & 0x1f;
    } else if (!((b == 0xd9 && number(1, n)) || (b == 0xda && number(2, n)) || (b == 0xdb && number(4, n)))) {
      return false;
    }
    if (left() < n) return false;
    out.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return true;
  }

  bool array(Value& out, std::uint64_t n, std::size_t depth) {
    // Every element takes at least one byte: a count beyond what is left
    // cannot be right, and must not size anything.
    if (depth >= kMaxValueDepth || n > left()) return false;
    out = Value::array();
    auto& elements = out.get_ref<Value::array_t&>();
    elements.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      elements.emplace_back();
      if (!value(elements.back(), depth + 1)) return false;
    }
    return true;
  }

  bool map(Value& out, std::uint64_t n, std::size_t depth) {
    // Each entry needs at least one byte of key and one of value, so half of what is left is the
    // most entries there can be.
    if (depth >= kMaxValueDepth || n > left() / 2) return false;
    out = Value::object();
    std::string name;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!key(name)) return false;
      // A repeated key keeps its first place and its last value.
      if (!value(out[name], depth + 1)) return false;
    }
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::size_t nodes_ = 0;
};

}  // namespace

void appendUnsigned(plist::Bytes& out, std::uint64_t v) {
  // 300 takes cd 01 2c, while 0x7f and below is its own byte.
  if (v <= 0x7f) return putByte(out, static_cast<std::uint8_t>(v));
  if (v <= 0xff) return putBig(out, 0xcc, static_cast<std::uint8_t>(v));
  if (v <= 0xffff) return putBig(out, 0xcd, static_cast<std::uint16_t>(v));
  if (v <= 0xffffffffu) return putBig(out, 0xce, static_cast<std::uint32_t>(v));
  putBig(out, 0xcf, v);
}

void appendString(plist::Bytes& out, std::string_view text) {
  putSized(out, text.size(), 0xa0, 32, 0xd9, 0xda, 0xdb);
  putBlock(out, text.data(), text.size());
}

// Maps have no 8-bit count form, hence m8 0: 15 entries give 8f, and 16 give de 00 10.
void appendMapHeader(plist::Bytes& out, std::size_t entries) { putSized(out, entries, 0x80, 16, 0, 0xde, 0xdf); }

void append(plist::Bytes& out, const plist::Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return putByte(out, 0xc0);
    case Value::value_t::boolean:
      return putByte(out, value.get<bool>() ? 0xc3 : 0xc2);
    case Value::value_t::number_integer:
      return putSigned(out, value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return appendUnsigned(out, value.get<std::uint64_t>());
    case Value::value_t::number_float:
      return putFloat(out, value.get<double>());
    case Value::value_t::string:
      return appendString(out, value.get_ref<const std::string&>());
    case Value::value_t::binary: {
      const auto& bytes = value.get_binary();
      putBinaryHeader(out, bytes.size());
      return putBlock(out, bytes.data(), bytes.size());
    }
    case Value::value_t::array:
      putSized(out, value.size(), 0x90, 16, 0, 0xdc, 0xdd);
      for (const auto& element : value) append(out, element);
      return;
    case Value::value_t::object:
      appendMapHeader(out, value.size());
      for (const auto& [name, element] : value.items()) {
        appendString(out, name);
        append(out, element);
      }
      return;
  }
}

std::optional<plist::Value> decode(std::span<const std::uint8_t> payload) {
  Reader reader(payload);
  Value value;
  // Depth starts at 0 and a container at depth 32 is refused, so at most 32 containers nest. A
  // trailing byte after a complete value makes the whole payload fail.
  if (!reader.value(value, 0) || !reader.atEnd()) return std::nullopt;
  return value;
}

}  // namespace platform::xpc::msgpack
