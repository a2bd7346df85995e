#include "platform/foundation/Json.h"

namespace platform::json {

std::optional<Value> parse(std::string_view text) {
  // The reader takes a NUL byte for the end of its input, so a document
  // followed by a NUL and anything at all would read as valid. JSON has no
  // place for a raw NUL (inside a string it is written \u0000), so any NUL
  // makes the text invalid as a whole.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Parsing without exceptions: a malformed document becomes a discarded value.
  Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Value> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string write(const Value& value) {
  // Invalid UTF-8 in a string must not throw out of a writer: replace it.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

ObjectReader::ObjectReader(const Value& value) : object_(&value) {
  if (!value.is_object()) fail("not an object");
}

void ObjectReader::fail(std::string why) {
  if (!ok_) return;
  ok_ = false;
  error_ = std::move(why);
}

const Value* ObjectReader::member(std::string_view key) const {
  return plist::member(*object_, key);
}

const Value* ObjectReader::requiredObject(std::string_view key) {
  if (!ok_) return nullptr;
  const Value* m = member(key);
  if (!m || !m->is_object()) {
    fail(m ? "wrong type" : "missing key");
    return nullptr;
  }
  return m;
}

const Value* ObjectReader::requiredArray(std::string_view key) {
  if (!ok_) return nullptr;
  const Value* m = member(key);
  if (!m || !m->is_array()) {
    fail(m ? "wrong type" : "missing key");
    return nullptr;
  }
  return m;
}

}  // namespace platform::json
