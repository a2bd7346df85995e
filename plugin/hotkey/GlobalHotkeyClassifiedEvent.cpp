/*
 * Converts a classified hotkey event to and from a JSON object, writing each enum as a one-key
 * object named by its case and reading it back by its position in a name table. The three tables
 * are indexed by the enums' underlying values, so their order must follow the enum declarations in
 * the header. toJson refuses a non-finite timestamp. fromJson reads the two enums first, then the
 * scalar fields through an ObjectReader, then the optional release reason and capture session ID,
 * and stops at the first failure with its message in error.
 */
#include "plugin/hotkey/GlobalHotkeyClassifiedEvent.h"

#include <array>
#include <cmath>

#include "plugin/hotkey/HotkeyJsonCase.h"

namespace earlink {
namespace {

using platform::json::Value;

// caseName uses the enum value as an index here and readEnum casts a found index back, so
// "escapeCancel" at index 3 maps to GlobalHotkeyTarget::escapeCancel; reordering either side
// silently changes the mapping.
constexpr std::array<std::string_view, 5> kTargetNames = {"dictation", "handsFree", "pasteLastTranscript",
                                                          "escapeCancel", "capture"};
constexpr std::array<std::string_view, 4> kPhaseNames = {"pressed", "released", "foreignKeyPressed",
                                                         "captureUpdate"};
constexpr std::array<std::string_view, 7> kReleaseReasonNames = {
    "physical", "reconciledStaleKey", "configurationStopped", "sleepOrLock", "secureInput", "tapLost",
    "eventDropped"};

// A null member reports "Missing key."; otherwise readCase finds the case's position in names, and
// that index is cast to Enum, so the array's order is the whole mapping.
template <typename Enum, std::size_t N>
std::optional<Enum> readEnum(const Value* value, const std::array<std::string_view, N>& names, std::string* error) {
  if (!value) {
    if (error) *error = "Missing key.";
    return std::nullopt;
  }
  auto read = hotkey_json::readCase(*value, names, error);
  if (!read) return std::nullopt;
  return static_cast<Enum>(read->index);
}

}  // namespace

// Valid only for declared enumerators, since the value is used directly as the table index.
std::string_view caseName(GlobalHotkeyTarget target) { return kTargetNames[static_cast<std::size_t>(target)]; }
std::string_view caseName(GlobalHotkeyPhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }
std::string_view caseName(GlobalHotkeyReleaseReason reason) {
  return kReleaseReasonNames[static_cast<std::size_t>(reason)];
}

std::optional<Value> GlobalHotkeyClassifiedEvent::toJson() const {
  // JSON has no form for NaN or infinity, so such an event yields no document at all.
  if (!std::isfinite(timestamp)) return std::nullopt;
  Value v = Value::object();
  v["target"] = hotkey_json::caseObject(caseName(target));
  v["phase"] = hotkey_json::caseObject(caseName(phase));
  v["keyCode"] = keyCode;
  v["modifierFlags"] = modifierFlags;
  v["timestamp"] = timestamp;
  v["keyIsDown"] = keyIsDown;
  // Optional members are left out rather than written as null; fromJson reads their absence back
  // as nullopt.
  if (releaseReason) v["releaseReason"] = hotkey_json::caseObject(caseName(*releaseReason));
  v["wasConsumed"] = wasConsumed;
  if (captureSessionID) v["captureSessionID"] = captureSessionID->uuidString();
  return v;
}

std::optional<GlobalHotkeyClassifiedEvent> GlobalHotkeyClassifiedEvent::fromJson(const Value& value,
                                                                                 std::string* error) {
  if (!value.is_object()) {
    if (error) *error = "Expected an event object.";
    return std::nullopt;
  }
  GlobalHotkeyClassifiedEvent event;
  auto target = readEnum<GlobalHotkeyTarget>(platform::plist::member(value, "target"), kTargetNames, error);
  if (!target) return std::nullopt;
  auto phase = readEnum<GlobalHotkeyPhase>(platform::plist::member(value, "phase"), kPhaseNames, error);
  if (!phase) return std::nullopt;
  event.target = *target;
  event.phase = *phase;

  // The reader collects failures as the required fields are read; ok() is checked once afterwards,
  // and its error() is copied into error.
  platform::json::ObjectReader reader(value);
  event.keyCode = reader.required<std::int64_t>("keyCode");
  event.modifierFlags = reader.required<std::uint64_t>("modifierFlags");
  event.timestamp = reader.required<double>("timestamp");
  event.keyIsDown = reader.required<bool>("keyIsDown");
  event.wasConsumed = reader.required<bool>("wasConsumed");
  auto session = reader.optional<std::string>("captureSessionID");
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  // Read only when present; a present but unknown case fails the whole decode instead of being
  // dropped.
  if (const Value* reason = platform::plist::member(value, "releaseReason")) {
    event.releaseReason = readEnum<GlobalHotkeyReleaseReason>(reason, kReleaseReasonNames, error);
    if (!event.releaseReason) return std::nullopt;
  }
  // A present session string that does not parse as a UUID fails the decode rather than leaving
  // the ID empty.
  if (session) {
    event.captureSessionID = platform::Uuid::fromString(*session);
    if (!event.captureSessionID) {
      if (error) *error = "Attempted to decode UUID from invalid UUID string.";
      return std::nullopt;
    }
  }
  return event;
}

}  // namespace earlink
