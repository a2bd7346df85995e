/*
 * Reads and writes status-menu groups as plist dictionaries. fromDictionary needs a string title
 * and keeps items only when the items array holds nothing but dictionaries, handing each one to
 * MenuBarSourceItem; decodeList applies the same all-dictionaries rule to the outer array. Writing
 * emits both keys every time, so a group with no items is written with an empty array.
 */
#include "plugin/indicator/MenuBarSourceGroup.h"

#include <algorithm>

namespace earlink {

namespace plist = platform::plist;

namespace {

bool holdsOnlyDictionaries(const plist::Value& array) {
  // all_of is true for an empty array, so an empty list passes.
  return std::all_of(array.begin(), array.end(), [](const plist::Value& v) { return v.is_object(); });
}

}  // namespace

std::optional<MenuBarSourceGroup> MenuBarSourceGroup::fromDictionary(const plist::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  auto title = plist::getString(dictionary, "title");
  if (!title) return std::nullopt;
  MenuBarSourceGroup group{std::move(*title), {}};
  const plist::Value* items = plist::getArray(dictionary, "items");
  // A missing or non-array "items" still yields the titled group, just with no items.
  if (items && holdsOnlyDictionaries(*items)) {
    for (const auto& element : *items) {
      // Each item that fails to read is dropped on its own, unlike the all-or-nothing type check
      // above.
      if (auto item = MenuBarSourceItem::fromDictionary(element)) group.items.push_back(std::move(*item));
    }
  }
  return group;
}

plist::Value MenuBarSourceGroup::dictionaryRepresentation() const {
  plist::Value dictionary = plist::Value::object();
  dictionary["title"] = title;
  plist::Value list = plist::Value::array();
  for (const auto& item : items) list.push_back(item.dictionaryRepresentation());
  dictionary["items"] = std::move(list);
  return dictionary;
}

std::vector<MenuBarSourceGroup> MenuBarSourceGroup::decodeList(const plist::Value& array) {
  std::vector<MenuBarSourceGroup> groups;
  if (!array.is_array() || !holdsOnlyDictionaries(array)) return groups;
  for (const auto& element : array) {
    if (auto group = fromDictionary(element)) groups.push_back(std::move(*group));
  }
  return groups;
}

plist::Value MenuBarSourceGroup::encodeList(const std::vector<MenuBarSourceGroup>& groups) {
  plist::Value list = plist::Value::array();
  for (const auto& group : groups) list.push_back(group.dictionaryRepresentation());
  return list;
}

}  // namespace earlink
