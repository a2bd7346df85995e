/*
 * Typed readers over nlohmann ordered_json values used as property lists. The as* functions
 * convert a bare value and return nullopt when its JSON type does not fit; the get* functions,
 * stamped out by a macro, first resolve a dictionary member through member() and then apply the
 * matching as* rule. Integer conversions accept signed, unsigned or whole float storage as long as
 * the value fits the target range.
 */
#include "platform/foundation/Plist.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace platform::plist {

Value data(std::span<const std::uint8_t> bytes) {
  return Value::binary(Bytes(bytes.begin(), bytes.end()));
}

Value data(std::string_view bytes) {
  return Value::binary(Bytes(bytes.begin(), bytes.end()));
}

const Value* member(const Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  // An explicit null member is treated like a missing key, so every getter gives nullopt for both.
  if (it == dict.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> asString(const Value& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<bool> asBool(const Value& value) {
  // is_boolean excludes numbers, so a stored 1 or 0 never reads as a bool.
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

namespace {

// A float counts as an integer only when it is whole and inside [lo, hi].
template <typename T>
std::optional<T> wholeFloat(double d) {
  // NaN, infinities and fractional values such as 2.5 are refused before the range check.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // Compare against the exact power-of-two bounds (2^63 for signed, 2^64 for
  // unsigned) so that a float just past the range is refused.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  constexpr double hiExclusive = std::is_signed_v<T> ? kTwoTo63 : 2.0 * kTwoTo63;
  constexpr double lo = std::is_signed_v<T> ? -kTwoTo63 : 0.0;
  // The upper bound is exclusive because 2^63 is exactly representable as a double but not as
  // int64: 9223372036854775808.0 is refused for int64 while -9223372036854775808.0 is accepted.
  if (d < lo || d >= hiExclusive) return std::nullopt;
  return static_cast<T>(d);
}

}  // namespace

std::optional<std::int64_t> asInt64(const Value& value) {
  // nlohmann also reports unsigned storage as an integer, so unsigned is excluded here and handled
  // by the next branch with a range check.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // An unsigned 2^63 exceeds INT64_MAX and yields nullopt rather than wrapping to a negative
    // number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) return wholeFloat<std::int64_t>(value.get<double>());
  return std::nullopt;
}

std::optional<std::uint64_t> asUInt64(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    // Negative values such as -1 are refused instead of wrapping to 2^64-1.
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  if (value.is_number_float()) return wholeFloat<std::uint64_t>(value.get<double>());
  return std::nullopt;
}

std::optional<double> asDouble(const Value& value) {
  // Any numeric storage converts, so an integer 3 reads as 3.0; integers beyond 2^53 may lose
  // precision.
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<Bytes> asData(const Value& value) {
  if (!value.is_binary()) return std::nullopt;
  return value.get_binary();
}

// Each generated getter returns nullopt for a non-dictionary, missing key or null member before
// the conversion runs.
#define PLATFORM_PLIST_GETTER(Type, name, conv)                                  \
  std::optional<Type> name(const Value& dict, std::string_view key) {           \
    const Value* m = member(dict, key);                                          \
    if (!m) return std::nullopt;                                                 \
    return conv(*m);                                                             \
  }

PLATFORM_PLIST_GETTER(std::string, getString, asString)
PLATFORM_PLIST_GETTER(bool, getBool, asBool)
PLATFORM_PLIST_GETTER(std::int64_t, getInt64, asInt64)
PLATFORM_PLIST_GETTER(std::uint64_t, getUInt64, asUInt64)
PLATFORM_PLIST_GETTER(double, getDouble, asDouble)
PLATFORM_PLIST_GETTER(Bytes, getData, asData)

#undef PLATFORM_PLIST_GETTER

const Value* getArray(const Value& dict, std::string_view key) {
  const Value* m = member(dict, key);
  // The returned pointer points into dict and is valid only while dict is alive and unmodified.
  return (m && m->is_array()) ? m : nullptr;
}

const Value* getDictionary(const Value& dict, std::string_view key) {
  const Value* m = member(dict, key);
  return (m && m->is_object()) ? m : nullptr;
}

}  // namespace platform::plist
