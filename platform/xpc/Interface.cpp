/*
 * Describes one side of a connection's methods: each selector maps to a MethodSignature holding
 * its argument types and, optionally, the types of its reply block. accepts() checks one value
 * against one ArgumentType. matches() checks a whole argument array against a list of types,
 * position by position. Collection arguments are also checked recursively, so no null sits
 * anywhere inside them.
 */
#include "platform/xpc/Interface.h"

#include <limits>

namespace platform::xpc {
namespace {

// Contents of collection arguments: any property-list value, never nil.
bool isPropertyListContent(const plist::Value& value) {
  // Null and any type not listed fall to the default and are refused, so a nil nested inside an
  // array or dictionary rejects the whole argument even when the argument itself is nullable.
  switch (value.type()) {
    case plist::Value::value_t::string:
    case plist::Value::value_t::boolean:
    case plist::Value::value_t::number_integer:
    case plist::Value::value_t::number_unsigned:
    case plist::Value::value_t::number_float:
    case plist::Value::value_t::binary:
      return true;
    case plist::Value::value_t::array:
    case plist::Value::value_t::object:
      // The check recurses through each element (for a dictionary, each entry's value), to any
      // depth.
      for (const auto& element : value) {
        if (!isPropertyListContent(element)) return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

Interface& Interface::add(std::string selector, ArgumentList arguments) {
  // Adding a selector again replaces its earlier signature; returning *this allows chained calls.
  methods_[std::move(selector)] = MethodSignature{std::move(arguments), std::nullopt};
  return *this;
}

Interface& Interface::addWithReply(std::string selector, ArgumentList arguments, ArgumentList reply) {
  methods_[std::move(selector)] = MethodSignature{std::move(arguments), std::move(reply)};
  return *this;
}

const MethodSignature* Interface::method(std::string_view selector) const {
  auto it = methods_.find(selector);
  return it == methods_.end() ? nullptr : &it->second;
}

bool Interface::accepts(ArgumentType type, const plist::Value& value) {
  // Null is checked before the kind, so nullability applies the same way to every kind.
  if (value.is_null()) return type.nullable;
  switch (type.kind) {
    case ArgumentKind::String:
      return value.is_string();
    case ArgumentKind::Data:
      return value.is_binary();
    case ArgumentKind::Bool:
      return value.is_boolean();
    case ArgumentKind::Int64:
      // Signed integers always pass; an unsigned one passes up to 2^63-1, so 2^63 is refused.
      return value.is_number_integer() &&
             (!value.is_number_unsigned() ||
              value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case ArgumentKind::UInt64:
      // Negative signed values are refused, so -1 fails and a signed 5 passes.
      return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case ArgumentKind::Double:
      // Any number passes, integers included.
      return value.is_number();
    case ArgumentKind::Array:
      return value.is_array() && isPropertyListContent(value);
    case ArgumentKind::Dictionary:
      return value.is_object() && isPropertyListContent(value);
  }
  return false;
}

bool Interface::matches(const ArgumentList& types, const plist::Value& arguments) {
  // The arguments must be an array of exactly as many values as there are types; an extra or
  // missing value is refused.
  if (!arguments.is_array() || arguments.size() != types.size()) return false;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (!accepts(types[i], arguments[i])) return false;
  }
  return true;
}

}  // namespace platform::xpc
