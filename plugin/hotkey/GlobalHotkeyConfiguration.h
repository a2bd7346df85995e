#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/HotkeyChord.h"

namespace earlink {

// Which chord is bound to which action.
struct GlobalHotkeyConfiguration {
  HotkeyChord dictationChord;
  std::optional<HotkeyChord> pasteLastTranscriptChord;
  std::optional<HotkeyChord> handsFreeChord;

  // Absent chords are left out, never written as null.
  platform::json::Value toJson() const;
  static std::optional<GlobalHotkeyConfiguration> fromJson(const platform::json::Value& value,
                                                           std::string* error = nullptr);

  bool operator==(const GlobalHotkeyConfiguration&) const = default;
};

}  // namespace earlink
