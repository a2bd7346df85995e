/*
 * Holds the input the reducer matches against: the binding configuration plus a mode. The mode is
 * either Normal, carrying the escape-cancellation switch, or Capturing, carrying a session ID. The
 * accessors look inside the variant so callers need not, JSON conversion lives in the .cpp, and
 * equality compares member by member.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/GlobalHotkeyConfiguration.h"
#include "platform/foundation/Uuid.h"

namespace earlink {

// The host's whole hotkey configuration: the bindings and the mode.
struct GlobalHotkeyServiceSnapshot {
  struct Normal {
    bool escapeCancellationEnabled = false;
    bool operator==(const Normal&) const = default;
  };
  struct Capturing {
    platform::Uuid sessionID;
    bool operator==(const Capturing&) const = default;
  };
  using Mode = std::variant<Normal, Capturing>;

  GlobalHotkeyConfiguration bindings;
  // A default-constructed snapshot is in normal mode with escape cancellation off.
  Mode mode = Normal{};

  bool isCapturing() const { return std::holds_alternative<Capturing>(mode); }
  // The capture session, or nullptr in normal mode.
  const platform::Uuid* captureSessionID() const;
  bool escapeCancellationEnabled() const;

  platform::json::Value toJson() const;
  std::string toJsonText() const;
  // The whole snapshot or nothing.
  static std::optional<GlobalHotkeyServiceSnapshot> fromJson(const platform::json::Value& value,
                                                             std::string* error = nullptr);
  static std::optional<GlobalHotkeyServiceSnapshot> fromJsonText(std::string_view text, std::string* error = nullptr);

  bool operator==(const GlobalHotkeyServiceSnapshot&) const = default;
};

}  // namespace earlink
