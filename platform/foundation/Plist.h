#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Property-list values: what crosses a process or the host boundary (strings,
// numbers, booleans, binary data, arrays and dictionaries). Dictionaries keep
// their insertion order so written documents follow field order.
namespace platform::plist {

using Value = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

Value data(std::span<const std::uint8_t> bytes);
Value data(std::string_view bytes);

// Typed lookups on a dictionary: nullopt when the key is missing, the value is
// null, or it has another type. Booleans and numbers never stand in for each
// other; an integer must be whole and fit the asked type.
std::optional<std::string> getString(const Value& dict, std::string_view key);
std::optional<bool> getBool(const Value& dict, std::string_view key);
std::optional<std::int64_t> getInt64(const Value& dict, std::string_view key);
std::optional<std::uint64_t> getUInt64(const Value& dict, std::string_view key);
std::optional<double> getDouble(const Value& dict, std::string_view key);
std::optional<Bytes> getData(const Value& dict, std::string_view key);
const Value* getArray(const Value& dict, std::string_view key);
const Value* getDictionary(const Value& dict, std::string_view key);

// The same rules on a bare value.
std::optional<std::string> asString(const Value& value);
std::optional<bool> asBool(const Value& value);
std::optional<std::int64_t> asInt64(const Value& value);
std::optional<std::uint64_t> asUInt64(const Value& value);
std::optional<double> asDouble(const Value& value);
std::optional<Bytes> asData(const Value& value);

// The member of a dictionary, or nullptr when the value is not a dictionary,
// the key is missing, or the member is null.
const Value* member(const Value& dict, std::string_view key);

}  // namespace platform::plist
