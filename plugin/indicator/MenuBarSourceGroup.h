#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"
#include "plugin/indicator/MenuBarSourceItem.h"

namespace earlink {

// A titled group of microphones in the status menu; dictionary keys "title"
// (string, required) and "items" (array of item dictionaries).
struct MenuBarSourceGroup {
  std::string title;
  std::vector<MenuBarSourceItem> items;

  // Nothing when "title" is missing or not a string. An "items" value that
  // is not an array, or an array with any element that is not a dictionary,
  // leaves the group with no items; items that read as nothing are skipped.
  static std::optional<MenuBarSourceGroup> fromDictionary(const platform::plist::Value& dictionary);
  platform::plist::Value dictionaryRepresentation() const;

  // The host's list: all or nothing, so an array holding anything but
  // dictionaries reads as empty; groups that read as nothing are skipped.
  static std::vector<MenuBarSourceGroup> decodeList(const platform::plist::Value& array);
  static platform::plist::Value encodeList(const std::vector<MenuBarSourceGroup>& groups);

  bool operator==(const MenuBarSourceGroup&) const = default;
};

}  // namespace earlink
