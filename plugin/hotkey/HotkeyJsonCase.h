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

}  // namespace earlink::hotkey_json
