#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

// The JSON form of an enumeration case: an object holding one key, the case
// name, whose value is an object (empty for a case without values).
namespace earlink::hotkey_json {

inline constexpr char kInvalidNumberOfKeysError[] = "Invalid number of keys found, expected one.";

// {"<name>":{}}
platform::json::Value caseObject(std::string_view name);
// {"<name>":<values>}
platform::json::Value caseObject(std::string_view name, platform::json::Value values);

struct CaseRead {
  std::size_t index;                     // into the names given
  const platform::json::Value* values;  // the object under the case key
};

// Among the object's keys exactly one must be one of `names` (others are
// ignored) and its value must be an object.
std::optional<CaseRead> readCase(const platform::json::Value& value, std::span<const std::string_view> names,
                                 std::string* error = nullptr);

// A whole document read with T::fromJson; text that is not JSON at all fails
// with its own message.
template <typename T>
std::optional<T> decodeText(std::string_view text, std::string* error) {
  auto value = platform::json::parse(text);
  if (!value) {
    if (error) *error = "The data is not valid JSON.";
    return std::nullopt;
  }
  return T::fromJson(*value, error);
}

}  // namespace earlink::hotkey_json
