/*
 * Turns a health update into compact JSON text and back. encode writes the four fields, with the
 * reason as its raw integer, and refuses a non-finite timestamp. fromJson requires all four fields
 * and rejects reasons outside the enum's range. decode passes the text to the shared
 * hotkey_json::decodeText helper for this type.
 */
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"

#include "plugin/hotkey/HotkeyJsonCase.h"

#include <cmath>

namespace earlink {

using platform::json::Value;

std::optional<std::string> GlobalHotkeyHealthUpdate::encode() const {
  // JSON has no literal for NaN or infinity, so such a timestamp yields nullopt rather than a
  // document.
  if (!std::isfinite(timestamp)) return std::nullopt;
  Value v = Value::object();
  v["reason"] = static_cast<int>(reason);
  v["tapGeneration"] = tapGeneration;
  v["timestamp"] = timestamp;
  v["detail"] = detail;
  return platform::json::write(v);
}

std::optional<GlobalHotkeyHealthUpdate> GlobalHotkeyHealthUpdate::fromJson(const Value& value, std::string* error) {
  platform::json::ObjectReader reader(value);
  auto raw = reader.required<std::int64_t>("reason");
  auto generation = reader.required<std::uint64_t>("tapGeneration");
  auto timestamp = reader.required<double>("timestamp");
  auto detail = reader.required<std::string>("detail");
  // All four reads run before the single ok check, so that one check covers them all; the error
  // text is written only when a pointer was given.
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  // The bounds match the enum's seventeen cases, so 0 or 18 is rejected here instead of being cast
  // to an unnamed enum value.
  if (raw < 1 || raw > 17) {
    if (error) *error = "Cannot initialize GlobalHotkeyHealthReason from invalid Int value.";
    return std::nullopt;
  }
  return GlobalHotkeyHealthUpdate{static_cast<GlobalHotkeyHealthReason>(raw), generation, timestamp,
                                  std::move(detail)};
}

std::optional<GlobalHotkeyHealthUpdate> GlobalHotkeyHealthUpdate::decode(std::string_view text, std::string* error) {
  return hotkey_json::decodeText<GlobalHotkeyHealthUpdate>(text, error);
}

}  // namespace earlink
