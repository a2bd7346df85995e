#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/HotkeyKey.h"
#include "plugin/hotkey/HotkeyModifier.h"

namespace earlink {

// The error text of a chord that ends with neither a modifier nor a key.
inline constexpr char kHotkeyNeedsAKeyError[] = "A hotkey needs at least one key.";

// A keyboard shortcut: modifier keys plus at most one ordinary key. Read from
// JSON its modifiers are in canonical order without repeated (kind, side)
// pairs, and it has at least one modifier or a key.
struct HotkeyChord {
  std::vector<HotkeyModifier> modifiers;
  std::optional<HotkeyKey> key;

  bool isModifierOnly() const { return !key.has_value(); }
  std::set<HotkeyModifierKind> modifierKinds() const;
  // The first modifier, in the chord's order, that one of whose keys has the code.
  const HotkeyModifier* modifier(std::int64_t matchingKeyCode) const;

  // Writes the modifiers as stored (no reordering); leaves "key" out without one.
  platform::json::Value toJson() const;
  // Reads the current form and the two older ones ("type"/"variant" and a list
  // of kind strings). On failure `error` (when given) gets a description.
  static std::optional<HotkeyChord> fromJson(const platform::json::Value& value, std::string* error = nullptr);

  bool operator==(const HotkeyChord&) const = default;
};

// Canonical order: fn, control, option, shift, command (shift before command),
// each kind's modifiers in input order, repeated (kind, side) pairs dropped.
std::vector<HotkeyModifier> canonicalModifierOrder(const std::vector<HotkeyModifier>& modifiers);

}  // namespace earlink

template <>
struct std::hash<earlink::HotkeyChord> {
  std::size_t operator()(const earlink::HotkeyChord& chord) const noexcept;
};
