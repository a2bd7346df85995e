#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace platform::xpc {

// The arguments of a call or a reply, already checked against the interface.
// The typed readers so never meet a value of the wrong kind; should one be
// used out of step with the interface anyway, it answers the empty value.
class Arguments {
 public:
  Arguments() : values_(plist::Value::array()) {}
  explicit Arguments(plist::Value values) : values_(std::move(values)) {}

  std::size_t size() const { return values_.is_array() ? values_.size() : 0; }
  // The value at `index`; null when there is none.
  const plist::Value& operator[](std::size_t index) const;
  const plist::Value& values() const { return values_; }

  std::string string(std::size_t index) const;
  // nullopt for nil.
  std::optional<std::string> optionalString(std::size_t index) const;
  plist::Bytes data(std::size_t index) const;
  bool boolean(std::size_t index) const;
  std::int64_t int64(std::size_t index) const;
  std::uint64_t uint64(std::size_t index) const;
  double real(std::size_t index) const;

 private:
  plist::Value values_;
};

// Nil for nullopt: how an optional string travels.
plist::Value stringOrNil(const std::optional<std::string>& value);

}  // namespace platform::xpc
