/*
 * Reads and writes hotkey chords and keeps their modifier lists canonical. fromJson accepts three
 * shapes in order of precedence: a single "type" with an optional "variant" side, a "modifiers"
 * list of {kind, side} objects, and a list of bare kind names. Every shape then goes through
 * canonicalModifierOrder, and a chord left with no modifier and no key is rejected. A std::hash
 * specialization combines the modifiers and key so chords can key unordered containers.
 */
#include "plugin/hotkey/HotkeyChord.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace earlink {
namespace {

using platform::json::Value;

void setError(std::string* error, std::string_view text) {
  if (error) *error = std::string(text);
}

// All or nothing: one unreadable element makes the whole list unreadable, which lets fromJson fall
// back to the kind-string form.
std::optional<std::vector<HotkeyModifier>> readModifierObjects(const Value& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<HotkeyModifier> out;
  for (const Value& item : list) {
    auto modifier = HotkeyModifier::fromJson(item);
    if (!modifier) return std::nullopt;
    out.push_back(*modifier);
  }
  return out;
}

std::optional<std::vector<HotkeyModifierKind>> readKindStrings(const Value& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<HotkeyModifierKind> out;
  for (const Value& item : list) {
    if (!item.is_string()) return std::nullopt;
    auto kind = hotkeyModifierKindFromRawValue(item.get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    out.push_back(*kind);
  }
  return out;
}

// fn has no sides, so it always gets any; other kinds keep the side read from "variant".
HotkeyModifierSide sideFor(HotkeyModifierKind kind, HotkeyModifierSide remembered) {
  return kind == HotkeyModifierKind::function ? HotkeyModifierSide::any : remembered;
}

}  // namespace

std::vector<HotkeyModifier> canonicalModifierOrder(const std::vector<HotkeyModifier>& modifiers) {
  static constexpr HotkeyModifierKind kOrder[] = {HotkeyModifierKind::function, HotkeyModifierKind::control,
                                                  HotkeyModifierKind::option, HotkeyModifierKind::shift,
                                                  HotkeyModifierKind::command};
  std::vector<HotkeyModifier> out;
  for (HotkeyModifierKind kind : kOrder) {
    for (const HotkeyModifier& m : modifiers) {
      if (m.kind != kind) continue;
      // Repeats are found with HotkeyModifier equality, so [command any, shift left, command any]
      // becomes [shift left, command any].
      if (std::find(out.begin(), out.end(), m) != out.end()) continue;
      out.push_back(m);
    }
  }
  return out;
}

std::set<HotkeyModifierKind> HotkeyChord::modifierKinds() const {
  std::set<HotkeyModifierKind> kinds;
  for (const HotkeyModifier& m : modifiers) kinds.insert(m.kind);
  return kinds;
}

// Linear scan in stored order, so when two modifiers share a key code the earlier one wins.
const HotkeyModifier* HotkeyChord::modifier(std::int64_t matchingKeyCode) const {
  for (const HotkeyModifier& m : modifiers) {
    if (m.keyCodes().contains(matchingKeyCode)) return &m;
  }
  return nullptr;
}

Value HotkeyChord::toJson() const {
  Value v = Value::object();
  Value list = Value::array();
  for (const HotkeyModifier& m : modifiers) list.push_back(m.toJson());
  v["modifiers"] = std::move(list);
  if (key) v["key"] = key->toJson();
  return v;
}

std::optional<HotkeyChord> HotkeyChord::fromJson(const Value& value, std::string* error) {
  if (!value.is_object()) {
    setError(error, "Expected a chord object.");
    return std::nullopt;
  }
  HotkeyChord chord;

  // A present but unreadable "key" is an error, while an absent one leaves a modifier-only chord.
  if (const Value* keyValue = platform::plist::member(value, "key")) {
    chord.key = HotkeyKey::fromJson(*keyValue);
    if (!chord.key) {
      setError(error, "The hotkey's key is not readable.");
      return std::nullopt;
    }
  }

  // The remembered side: a present "variant" must be valid even when unused.
  HotkeyModifierSide remembered = HotkeyModifierSide::any;
  if (const Value* variant = platform::plist::member(value, "variant")) {
    auto side = variant->is_string() ? hotkeyModifierSideFromRawValue(variant->get_ref<const std::string&>())
                                     : std::nullopt;
    if (!side) {
      setError(error, "The hotkey's variant is not a known side.");
      return std::nullopt;
    }
    remembered = *side;
  }

  std::optional<HotkeyModifierKind> type;
  // "type" takes precedence: when it is present, "modifiers" is never read.
  if (const Value* typeValue = platform::plist::member(value, "type")) {
    type = typeValue->is_string() ? hotkeyModifierKindFromRawValue(typeValue->get_ref<const std::string&>())
                                  : std::nullopt;
    if (!type) {
      setError(error, "The hotkey's type is not a known modifier.");
      return std::nullopt;
    }
  }

  std::vector<HotkeyModifier> modifiers;
  if (type) {
    modifiers.push_back({*type, sideFor(*type, remembered)});
  } else {
    // With neither "type" nor "modifiers", the chord has no modifiers and survives only if it has
    // a key.
    const Value* list = platform::plist::member(value, "modifiers");
    std::optional<std::vector<HotkeyModifier>> objects;
    if (list) objects = readModifierObjects(*list);
    if (objects) {
      modifiers = std::move(*objects);
    } else if (list) {
      // The older form: a list of kind names.
      auto kinds = readKindStrings(*list);
      if (!kinds) {
        setError(error, "The hotkey's modifiers are not readable.");
        return std::nullopt;
      }
      // Only a lone kind without a key inherits the remembered side. For example, ["shift"] with
      // variant "right" gives shift right, but ["shift","command"] gives both sides any.
      const bool singleWithoutKey = kinds->size() == 1 && !chord.key;
      for (HotkeyModifierKind kind : *kinds) {
        modifiers.push_back({kind, singleWithoutKey ? sideFor(kind, remembered) : HotkeyModifierSide::any});
      }
    }
  }

  chord.modifiers = canonicalModifierOrder(modifiers);
  if (chord.modifiers.empty() && !chord.key) {
    setError(error, kHotkeyNeedsAKeyError);
    return std::nullopt;
  }
  return chord;
}

}  // namespace earlink

std::size_t std::hash<earlink::HotkeyChord>::operator()(const earlink::HotkeyChord& chord) const noexcept {
  std::size_t seed = std::hash<std::size_t>{}(chord.modifiers.size());
  // Order-sensitive mixing over the same fields operator== compares, so equal chords hash alike.
  auto combine = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
  for (const earlink::HotkeyModifier& m : chord.modifiers) {
    combine(std::hash<std::string_view>{}(earlink::rawValue(m.kind)));
    combine(std::hash<std::string_view>{}(earlink::rawValue(m.side)));
  }
  if (chord.key) {
    combine(std::hash<std::int64_t>{}(chord.key->keyCode));
    combine(std::hash<std::string>{}(chord.key->label));
  } else {
    // Marks an absent key so it differs from a present one in the combined value.
    combine(0);
  }
  return seed;
}
