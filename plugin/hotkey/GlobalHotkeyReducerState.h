/*
 * Holds the value state that the reducer threads through each step: the key codes it believes are
 * down, at most one chord press in progress with its matched and consumed keys, and optional
 * timestamps. Both structs default equality member by member, so whole results can be compared.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "plugin/hotkey/GlobalHotkeyClassifiedEvent.h"
#include "plugin/hotkey/HotkeyModifier.h"

namespace earlink {

using HotkeyKeyCodeSet = std::set<std::int64_t>;

// The one chord press in progress.
struct GlobalHotkeyActivePress {
  HotkeyKeyCodeSet matchedKeyCodes;
  HotkeyKeyCodeSet consumedKeyCodes;
  bool isModifierOnly = false;
  std::uint64_t modifierFlagMask = 0;
  double beganAt = 0;
  GlobalHotkeyTarget target = GlobalHotkeyTarget::dictation;
  std::optional<double> divertedAt;
  bool didReportForeignKey = false;
  std::optional<double> staleSuspectedAt;

  bool operator==(const GlobalHotkeyActivePress&) const = default;
};

// The reducer's picture of the keyboard; owned by the tap thread.
struct GlobalHotkeyReducerState {
  HotkeyKeyCodeSet keysDown;
  std::optional<GlobalHotkeyActivePress> activePress;
  HotkeyKeyCodeSet suppressedKeyCodes;
  std::set<HotkeyModifierKind> modifiersAwaitingNeutral;
  std::optional<double> recoveryCutoff;

  bool operator==(const GlobalHotkeyReducerState&) const = default;
};

}  // namespace earlink
