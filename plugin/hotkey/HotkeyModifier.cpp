/*
 * Holds, per modifier kind, its raw name, its left and right key codes and its event flag in one
 * switch, and derives every lookup from it. These lookups cover names in both directions, the kind
 * owning a key code, the codes a kind or a sided modifier covers, and the JSON form. fn has a
 * single key code, stored as both left and right.
 */
#include "plugin/hotkey/HotkeyModifier.h"

namespace earlink {
namespace {

struct KindRow {
  std::string_view raw;
  std::int64_t left;
  std::int64_t right;
  std::uint64_t flag;
};

constexpr KindRow row(HotkeyModifierKind kind) {
  switch (kind) {
    case HotkeyModifierKind::function:
      return {"fn", 63, 63, 0x800000};
    case HotkeyModifierKind::control:
      return {"control", 59, 62, 0x40000};
    case HotkeyModifierKind::option:
      return {"option", 58, 61, 0x80000};
    case HotkeyModifierKind::command:
      return {"command", 55, 54, 0x100000};
    case HotkeyModifierKind::shift:
      return {"shift", 56, 60, 0x20000};
  }
  // Reached only for a value outside the enumeration.
  return {"", -1, -1, 0};
}

}  // namespace

std::string_view rawValue(HotkeyModifierKind kind) { return row(kind).raw; }

std::string_view rawValue(HotkeyModifierSide side) {
  switch (side) {
    case HotkeyModifierSide::any:
      return "any";
    case HotkeyModifierSide::left:
      return "left";
    case HotkeyModifierSide::right:
      return "right";
  }
  return "";
}

// Linear search over kHotkeyModifierKinds; names are case-sensitive, so "Shift" is not found.
std::optional<HotkeyModifierKind> hotkeyModifierKindFromRawValue(std::string_view raw) {
  for (HotkeyModifierKind kind : kHotkeyModifierKinds) {
    if (row(kind).raw == raw) return kind;
  }
  return std::nullopt;
}

std::optional<HotkeyModifierSide> hotkeyModifierSideFromRawValue(std::string_view raw) {
  for (HotkeyModifierSide side : {HotkeyModifierSide::any, HotkeyModifierSide::left, HotkeyModifierSide::right}) {
    if (rawValue(side) == raw) return side;
  }
  return std::nullopt;
}

std::optional<HotkeyModifierKind> hotkeyModifierKindForKeyCode(std::int64_t keyCode) {
  for (HotkeyModifierKind kind : kHotkeyModifierKinds) {
    if (row(kind).left == keyCode || row(kind).right == keyCode) return kind;
  }
  return std::nullopt;
}

HotkeyModifierKeyCodes keyCodes(HotkeyModifierKind kind) {
  KindRow r = row(kind);
  // Equal codes mean one physical key, as for fn, so the count is 1 and the second slot is unused
  // padding.
  if (r.left == r.right) return {{r.left, 0}, 1};
  return {{r.left, r.right}, 2};
}

std::uint64_t eventFlag(HotkeyModifierKind kind) { return row(kind).flag; }

bool isModifierKeyCode(std::int64_t keyCode) { return hotkeyModifierKindForKeyCode(keyCode).has_value(); }

HotkeyModifierKeyCodes HotkeyModifier::keyCodes() const {
  KindRow r = row(kind);
  // fn ignores its side, so even fn left returns the one fn code.
  if (kind == HotkeyModifierKind::function) return {{r.left, 0}, 1};
  switch (side) {
    case HotkeyModifierSide::any:
      // any covers both physical keys: shift any yields codes 56 and 60, while shift left yields
      // only 56.
      return earlink::keyCodes(kind);
    case HotkeyModifierSide::left:
      return {{r.left, 0}, 1};
    case HotkeyModifierSide::right:
      return {{r.right, 0}, 1};
  }
  return {};
}

platform::json::Value HotkeyModifier::toJson() const {
  platform::json::Value v = platform::json::Value::object();
  v["kind"] = rawValue(kind);
  v["side"] = rawValue(side);
  return v;
}

std::optional<HotkeyModifier> HotkeyModifier::fromJson(const platform::json::Value& value) {
  platform::json::ObjectReader reader(value);
  std::string kindRaw = reader.required<std::string>("kind");
  std::string sideRaw = reader.required<std::string>("side");
  // Both fields must be strings naming a known kind and side. Otherwise the modifier is
  // unreadable, which makes readModifierObjects reject the whole list.
  if (!reader.ok()) return std::nullopt;
  auto kind = hotkeyModifierKindFromRawValue(kindRaw);
  auto side = hotkeyModifierSideFromRawValue(sideRaw);
  if (!kind || !side) return std::nullopt;
  return HotkeyModifier{*kind, *side};
}

}  // namespace earlink
