/*
 * Reads typed values out of an argument array: operator[] answers one shared null value for an
 * index past the end, or for any index when the values are not an array, and each typed reader
 * converts through the plist helpers, falling back to an empty string, empty bytes, false or zero
 * when the value is missing or of another kind.
 */
#include "platform/xpc/Arguments.h"

namespace platform::xpc {
namespace {

const plist::Value& nullValue() {
  // Created once and never freed, so the reference it returns stays valid for every caller.
  static const auto* value = new plist::Value(nullptr);
  return *value;
}

}  // namespace

const plist::Value& Arguments::operator[](std::size_t index) const {
  if (index >= size()) return nullValue();
  return values_[index];
}

std::string Arguments::string(std::size_t index) const { return plist::asString((*this)[index]).value_or(""); }

std::optional<std::string> Arguments::optionalString(std::size_t index) const {
  return plist::asString((*this)[index]);
}

plist::Bytes Arguments::data(std::size_t index) const { return plist::asData((*this)[index]).value_or(plist::Bytes{}); }

bool Arguments::boolean(std::size_t index) const { return plist::asBool((*this)[index]).value_or(false); }

std::int64_t Arguments::int64(std::size_t index) const { return plist::asInt64((*this)[index]).value_or(0); }

std::uint64_t Arguments::uint64(std::size_t index) const { return plist::asUInt64((*this)[index]).value_or(0); }

double Arguments::real(std::size_t index) const { return plist::asDouble((*this)[index]).value_or(0.0); }

plist::Value stringOrNil(const std::optional<std::string>& value) {
  // Pairs with optionalString(), which answers nullopt for nil.
  return value ? plist::Value(*value) : plist::Value(nullptr);
}

}  // namespace platform::xpc
