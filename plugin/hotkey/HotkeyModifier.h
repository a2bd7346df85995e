#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Json.h"

namespace earlink {

// Declared order is the order every walk over all kinds runs in.
enum class HotkeyModifierKind { function, control, option, command, shift };
enum class HotkeyModifierSide { any, left, right };

inline constexpr std::array<HotkeyModifierKind, 5> kHotkeyModifierKinds = {
    HotkeyModifierKind::function, HotkeyModifierKind::control, HotkeyModifierKind::option,
    HotkeyModifierKind::command, HotkeyModifierKind::shift};

// Device-independent modifier bits of a keyboard event's flags.
inline constexpr std::uint64_t kStandardModifierFlagMask = 0x1E0000;  // control, option, command, shift
inline constexpr std::uint64_t kCommandClassModifierFlagMask = 0x1C0000;  // control, option, command

// At most two physical keys stand for one modifier; fn is a single key.
struct HotkeyModifierKeyCodes {
  std::array<std::int64_t, 2> codes{};
  std::size_t count = 0;

  bool contains(std::int64_t keyCode) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (codes[i] == keyCode) return true;
    }
    return false;
  }
  const std::int64_t* begin() const { return codes.data(); }
  const std::int64_t* end() const { return codes.data() + count; }
  bool operator==(const HotkeyModifierKeyCodes&) const = default;
};

std::string_view rawValue(HotkeyModifierKind kind);
std::string_view rawValue(HotkeyModifierSide side);
std::optional<HotkeyModifierKind> hotkeyModifierKindFromRawValue(std::string_view raw);
std::optional<HotkeyModifierSide> hotkeyModifierSideFromRawValue(std::string_view raw);

// The first kind (in declared order) whose left or right key has this code.
std::optional<HotkeyModifierKind> hotkeyModifierKindForKeyCode(std::int64_t keyCode);
HotkeyModifierKeyCodes keyCodes(HotkeyModifierKind kind);
std::uint64_t eventFlag(HotkeyModifierKind kind);
// Whether the code is one of {54, 55, 56, 58, 59, 60, 61, 62, 63}.
bool isModifierKeyCode(std::int64_t keyCode);
inline constexpr std::array<std::int64_t, 9> kAllModifierKeyCodes = {54, 55, 56, 58, 59, 60, 61, 62, 63};

struct HotkeyModifier {
  HotkeyModifierKind kind = HotkeyModifierKind::function;
  HotkeyModifierSide side = HotkeyModifierSide::any;

  // Side any gives both keys of the kind; fn is key 63 whatever the side.
  HotkeyModifierKeyCodes keyCodes() const;

  platform::json::Value toJson() const;
  // Both keys are required and must hold known raw values.
  static std::optional<HotkeyModifier> fromJson(const platform::json::Value& value);

  bool operator==(const HotkeyModifier&) const = default;
};

}  // namespace earlink
