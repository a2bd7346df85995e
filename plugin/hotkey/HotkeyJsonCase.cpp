/*
 * Builds and reads the single-key case objects that encode enumeration cases in JSON.
 */
#include "plugin/hotkey/HotkeyJsonCase.h"

namespace earlink::hotkey_json {

using platform::json::Value;

Value caseObject(std::string_view name) { return caseObject(name, Value::object()); }

Value caseObject(std::string_view name, Value values) {
  Value v = Value::object();
  v[std::string(name)] = std::move(values);
  return v;
}

std::optional<CaseRead> readCase(const Value& value, std::span<const std::string_view> names, std::string* error) {
  auto fail = [error](std::string_view why) -> std::optional<CaseRead> {
    if (error) *error = std::string(why);
    return std::nullopt;
  };
  if (!value.is_object()) return fail("Expected an object.");
  std::optional<CaseRead> found;
  int count = 0;
  // Every key is checked against every name. {"normal":{},"capturing":{}} counts two and fails
  // just like an object with no known key, while unknown keys beside one known key are allowed.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (it.key() == names[i]) {
        ++count;
        found = CaseRead{i, &it.value()};
      }
    }
  }
  if (count != 1) return fail(kInvalidNumberOfKeysError);
  // found is non-empty here because count reached exactly 1.
  if (!found->values->is_object()) return fail("Expected an object under the case key.");
  return found;
}

}  // namespace earlink::hotkey_json
