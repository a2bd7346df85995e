#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"

#include "plugin/hotkey/HotkeyJsonCase.h"

namespace earlink {

using platform::json::Value;

std::optional<std::string> GlobalHotkeyEventEnvelope::encode() const {
  auto eventValue = event.toJson();
  if (!eventValue) return std::nullopt;
  Value v = Value::object();
  v["event"] = std::move(*eventValue);
  v["tapGeneration"] = tapGeneration;
  return platform::json::write(v);
}

std::optional<GlobalHotkeyEventEnvelope> GlobalHotkeyEventEnvelope::fromJson(const Value& value, std::string* error) {
  platform::json::ObjectReader reader(value);
  auto generation = reader.required<std::uint64_t>("tapGeneration");
  const Value* eventValue = reader.requiredObject("event");
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  auto event = GlobalHotkeyClassifiedEvent::fromJson(*eventValue, error);
  if (!event) return std::nullopt;
  return GlobalHotkeyEventEnvelope{std::move(*event), generation};
}

std::optional<GlobalHotkeyEventEnvelope> GlobalHotkeyEventEnvelope::decode(std::string_view text,
                                                                           std::string* error) {
  return hotkey_json::decodeText<GlobalHotkeyEventEnvelope>(text, error);
}

}  // namespace earlink
