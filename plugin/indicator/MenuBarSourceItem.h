#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace earlink {

// One microphone of the status menu, in the dictionary form the host writes:
// "identifier" and "name" (strings, required), "isSelected" (Boolean, false
// when missing) and "isEnabled" (Boolean, true when missing).
struct MenuBarSourceItem {
  std::string identifier;
  std::string name;
  bool isSelected = false;
  bool isEnabled = true;

  // Nothing when "identifier" or "name" is missing or not a string, or the
  // value is not a dictionary.
  static std::optional<MenuBarSourceItem> fromDictionary(const platform::plist::Value& dictionary);
  platform::plist::Value dictionaryRepresentation() const;

  bool operator==(const MenuBarSourceItem&) const = default;
};

// A Boolean as the host's dictionaries bridge it: a Boolean, or a number
// equal to 0 or 1 (1.0 included); any other number, a string or anything
// else counts as missing.
std::optional<bool> bridgedBoolean(const platform::plist::Value* value);

}  // namespace earlink
