/*
 * Declares the hotkey targets, phases and release reasons, a name lookup for each, and the event
 * record the service hands the host. The record converts to and from JSON and compares memberwise,
 * so a decoded copy equals the original.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/Uuid.h"

namespace earlink {

// The order of enumerators is the index into the name tables in the .cpp; reordering them changes
// the names written to JSON.
enum class GlobalHotkeyTarget { dictation, handsFree, pasteLastTranscript, escapeCancel, capture };
enum class GlobalHotkeyPhase { pressed, released, foreignKeyPressed, captureUpdate };
// eventDropped is declared for the host; the service never produces it.
enum class GlobalHotkeyReleaseReason {
  physical,
  reconciledStaleKey,
  configurationStopped,
  sleepOrLock,
  secureInput,
  tapLost,
  eventDropped,
};

std::string_view caseName(GlobalHotkeyTarget target);
std::string_view caseName(GlobalHotkeyPhase phase);
std::string_view caseName(GlobalHotkeyReleaseReason reason);

// One hotkey event for the host.
struct GlobalHotkeyClassifiedEvent {
  GlobalHotkeyTarget target = GlobalHotkeyTarget::dictation;
  GlobalHotkeyPhase phase = GlobalHotkeyPhase::pressed;
  std::int64_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
  double timestamp = 0;
  bool keyIsDown = false;
  // Left out of the JSON when empty.
  std::optional<GlobalHotkeyReleaseReason> releaseReason;
  bool wasConsumed = false;
  // Written as the UUID's string form, and left out when empty.
  std::optional<platform::Uuid> captureSessionID;

  // nullopt when the timestamp is not a finite number.
  std::optional<platform::json::Value> toJson() const;
  static std::optional<GlobalHotkeyClassifiedEvent> fromJson(const platform::json::Value& value,
                                                             std::string* error = nullptr);

  bool operator==(const GlobalHotkeyClassifiedEvent&) const = default;
};

}  // namespace earlink
