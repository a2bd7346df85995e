/*
 * Converts one status-menu microphone between a plist dictionary and MenuBarSourceItem, using
 * bridgedBoolean to accept Booleans or numbers 0 and 1 for the two flags. A missing or unreadable
 * flag falls back to its default instead of rejecting the item; only the two strings can reject
 * it.
 */
#include "plugin/indicator/MenuBarSourceItem.h"

namespace earlink {

namespace plist = platform::plist;

std::optional<bool> bridgedBoolean(const plist::Value* value) {
  // A null pointer, as for an absent key, reads as missing.
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    // Also a float of 1.0 or 0.0; a negative zero equals 0.
    const double number = value->get<double>();
    // Numbers such as 2 or 0.5 match neither test and read as missing.
    if (number == 1) return true;
    if (number == 0) return false;
  }
  return std::nullopt;
}

std::optional<MenuBarSourceItem> MenuBarSourceItem::fromDictionary(const plist::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  auto identifier = plist::getString(dictionary, "identifier");
  auto name = plist::getString(dictionary, "name");
  if (!identifier || !name) return std::nullopt;
  return MenuBarSourceItem{std::move(*identifier), std::move(*name),
                           bridgedBoolean(plist::member(dictionary, "isSelected")).value_or(false),
                           bridgedBoolean(plist::member(dictionary, "isEnabled")).value_or(true)};
}

plist::Value MenuBarSourceItem::dictionaryRepresentation() const {
  plist::Value dictionary = plist::Value::object();
  dictionary["identifier"] = identifier;
  dictionary["name"] = name;
  dictionary["isSelected"] = isSelected;
  dictionary["isEnabled"] = isEnabled;
  return dictionary;
}

}  // namespace earlink
