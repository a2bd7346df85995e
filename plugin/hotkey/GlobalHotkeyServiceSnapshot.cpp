/*
 * Converts the hotkey service snapshot to and from JSON and answers questions about its mode. The
 * mode is written as a single-key case object, {"normal":{"escapeCancellationEnabled":...}} or
 * {"capturing":{"sessionID":...}}. It is read back through hotkey_json::readCase, whose index into
 * kModeNames selects the alternative. Decoding fails as a whole: the first missing or malformed
 * part sets `error` and yields nothing.
 */
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

#include <array>

#include "plugin/hotkey/HotkeyJsonCase.h"

namespace earlink {
namespace {

using platform::json::Value;

// Order matters: readMode treats index 0 as Normal and any other index as Capturing, so the
// entries must stay in the variant's order.
constexpr std::array<std::string_view, 2> kModeNames = {"normal", "capturing"};

std::optional<GlobalHotkeyServiceSnapshot::Mode> readMode(const Value& value, std::string* error) {
  auto read = hotkey_json::readCase(value, kModeNames, error);
  if (!read) return std::nullopt;
  platform::json::ObjectReader reader(*read->values);
  if (read->index == 0) {
    bool enabled = reader.required<bool>("escapeCancellationEnabled");
    if (!reader.ok()) {
      if (error) *error = "escapeCancellationEnabled: " + reader.error();
      return std::nullopt;
    }
    return GlobalHotkeyServiceSnapshot::Normal{enabled};
  }
  // Reached only for index 1, "capturing". The session ID must be a string that platform::Uuid
  // parses, or decoding fails with its own message.
  std::string text = reader.required<std::string>("sessionID");
  if (!reader.ok()) {
    if (error) *error = "sessionID: " + reader.error();
    return std::nullopt;
  }
  auto uuid = platform::Uuid::fromString(text);
  if (!uuid) {
    if (error) *error = "Attempted to decode UUID from invalid UUID string.";
    return std::nullopt;
  }
  return GlobalHotkeyServiceSnapshot::Capturing{*uuid};
}

}  // namespace

const platform::Uuid* GlobalHotkeyServiceSnapshot::captureSessionID() const {
  const auto* capturing = std::get_if<Capturing>(&mode);
  return capturing ? &capturing->sessionID : nullptr;
}

// False in capturing mode, since only Normal carries the flag.
bool GlobalHotkeyServiceSnapshot::escapeCancellationEnabled() const {
  const auto* normal = std::get_if<Normal>(&mode);
  return normal && normal->escapeCancellationEnabled;
}

Value GlobalHotkeyServiceSnapshot::toJson() const {
  Value v = Value::object();
  v["bindings"] = bindings.toJson();
  if (const auto* normal = std::get_if<Normal>(&mode)) {
    Value values = Value::object();
    values["escapeCancellationEnabled"] = normal->escapeCancellationEnabled;
    v["mode"] = hotkey_json::caseObject("normal", std::move(values));
  } else {
    Value values = Value::object();
    // Any mode that is not Normal is Capturing, so std::get cannot throw here while the variant
    // has two alternatives.
    values["sessionID"] = std::get<Capturing>(mode).sessionID.uuidString();
    v["mode"] = hotkey_json::caseObject("capturing", std::move(values));
  }
  return v;
}

std::string GlobalHotkeyServiceSnapshot::toJsonText() const { return platform::json::write(toJson()); }

std::optional<GlobalHotkeyServiceSnapshot> GlobalHotkeyServiceSnapshot::fromJson(const Value& value,
                                                                                 std::string* error) {
  if (!value.is_object()) {
    if (error) *error = "Expected a snapshot object.";
    return std::nullopt;
  }
  // Bindings are decoded before the mode is looked at, so a snapshot broken in both places reports
  // the bindings error.
  const Value* bindingsValue = platform::plist::member(value, "bindings");
  if (!bindingsValue) {
    if (error) *error = "Missing bindings.";
    return std::nullopt;
  }
  auto bindings = GlobalHotkeyConfiguration::fromJson(*bindingsValue, error);
  if (!bindings) return std::nullopt;
  const Value* modeValue = platform::plist::member(value, "mode");
  if (!modeValue) {
    if (error) *error = "Missing mode.";
    return std::nullopt;
  }
  auto mode = readMode(*modeValue, error);
  if (!mode) return std::nullopt;
  return GlobalHotkeyServiceSnapshot{std::move(*bindings), *mode};
}

std::optional<GlobalHotkeyServiceSnapshot> GlobalHotkeyServiceSnapshot::fromJsonText(std::string_view text,
                                                                                     std::string* error) {
  return hotkey_json::decodeText<GlobalHotkeyServiceSnapshot>(text, error);
}

}  // namespace earlink
