#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Plist.h"

// JSON documents read the way a strict typed decoder reads them: booleans and
// numbers never convert into each other, integers must be whole and in range,
// null reads as absent for optional fields, unknown keys are ignored, and a
// document reads completely or not at all. Writers are compact and keep field
// order.
namespace platform::json {

using Value = plist::Value;

// The whole text as one document; nullopt when it is not valid JSON.
std::optional<Value> parse(std::string_view text);
std::optional<Value> parse(std::span<const std::uint8_t> bytes);

// Compact text in insertion order.
std::string write(const Value& value);

// Converts one value to T, or nullopt when it has another type or is out of range.
template <typename T>
std::optional<T> decode(const Value& value);

template <>
inline std::optional<bool> decode<bool>(const Value& v) { return plist::asBool(v); }
template <>
inline std::optional<std::string> decode<std::string>(const Value& v) { return plist::asString(v); }
template <>
inline std::optional<double> decode<double>(const Value& v) { return plist::asDouble(v); }
template <>
inline std::optional<std::int64_t> decode<std::int64_t>(const Value& v) { return plist::asInt64(v); }
template <>
inline std::optional<std::uint64_t> decode<std::uint64_t>(const Value& v) { return plist::asUInt64(v); }

// Narrower integer types go through the 64-bit readers with a range check.
template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool> && sizeof(T) < 8)
std::optional<T> decodeNarrow(const Value& v) {
  if constexpr (std::is_signed_v<T>) {
    auto wide = plist::asInt64(v);
    if (!wide || *wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*wide);
  } else {
    auto wide = plist::asUInt64(v);
    if (!wide || *wide > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*wide);
  }
}
template <>
inline std::optional<std::int32_t> decode<std::int32_t>(const Value& v) { return decodeNarrow<std::int32_t>(v); }
template <>
inline std::optional<std::uint32_t> decode<std::uint32_t>(const Value& v) { return decodeNarrow<std::uint32_t>(v); }
template <>
inline std::optional<std::uint16_t> decode<std::uint16_t>(const Value& v) { return decodeNarrow<std::uint16_t>(v); }
template <>
inline std::optional<std::uint8_t> decode<std::uint8_t>(const Value& v) { return decodeNarrow<std::uint8_t>(v); }

// Reads the members of one object. The first failure sticks: later reads
// return defaults and `ok()` stays false, so a caller checks once at the end.
class ObjectReader {
 public:
  explicit ObjectReader(const Value& value);

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  void fail(std::string why);

  // The member, or nullptr when missing or null (absent).
  const Value* member(std::string_view key) const;

  // A member that must be present, non-null and of type T.
  template <typename T>
  T required(std::string_view key) {
    if (!ok_) return T{};
    const Value* m = member(key);
    if (!m) {
      fail("missing key");
      return T{};
    }
    auto decoded = decode<T>(*m);
    if (!decoded) {
      fail("wrong type");
      return T{};
    }
    return std::move(*decoded);
  }

  // A member that may be missing or null; present with another type fails.
  template <typename T>
  std::optional<T> optional(std::string_view key) {
    if (!ok_) return std::nullopt;
    const Value* m = member(key);
    if (!m) return std::nullopt;
    auto decoded = decode<T>(*m);
    if (!decoded) fail("wrong type");
    return decoded;
  }

  // Nested containers that must be present: nullptr (and failed) otherwise.
  const Value* requiredObject(std::string_view key);
  const Value* requiredArray(std::string_view key);

 private:
  const Value* object_;
  bool ok_ = true;
  std::string error_;
};

}  // namespace platform::json
