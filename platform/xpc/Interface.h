#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform::xpc {

// What one argument (or one argument of a reply block) may carry. Arrays and
// dictionaries hold property-list values only: strings, numbers, booleans,
// data and nested arrays or dictionaries of them.
enum class ArgumentKind { String, Data, Bool, Int64, UInt64, Double, Array, Dictionary };

struct ArgumentType {
  ArgumentKind kind = ArgumentKind::String;
  // Whether nil (a property-list null) stands in for the value.
  bool nullable = false;

  constexpr ArgumentType orNil() const { return {kind, true}; }
  bool operator==(const ArgumentType&) const = default;
};

namespace arg {
inline constexpr ArgumentType string{ArgumentKind::String};
inline constexpr ArgumentType data{ArgumentKind::Data};
inline constexpr ArgumentType boolean{ArgumentKind::Bool};
inline constexpr ArgumentType int64{ArgumentKind::Int64};
inline constexpr ArgumentType uint64{ArgumentKind::UInt64};
inline constexpr ArgumentType real{ArgumentKind::Double};
inline constexpr ArgumentType array{ArgumentKind::Array};
inline constexpr ArgumentType dictionary{ArgumentKind::Dictionary};
}  // namespace arg

using ArgumentList = std::vector<ArgumentType>;

struct MethodSignature {
  ArgumentList arguments;
  // The reply block's arguments; nullopt for a one-way message.
  std::optional<ArgumentList> reply;
  bool operator==(const MethodSignature&) const = default;
};

// A protocol as the XPC layer sees it: its selectors and their argument
// kinds. Both sides check every message against it before acting on it.
class Interface {
 public:
  explicit Interface(std::string protocolName) : protocolName_(std::move(protocolName)) {}

  // One-way message.
  Interface& add(std::string selector, ArgumentList arguments);
  // Message whose last argument is a reply block taking `reply`.
  Interface& addWithReply(std::string selector, ArgumentList arguments, ArgumentList reply);

  const std::string& protocolName() const { return protocolName_; }
  const MethodSignature* method(std::string_view selector) const;

  // Whether `arguments` is an array matching `types` one for one.
  static bool matches(const ArgumentList& types, const plist::Value& arguments);
  static bool accepts(ArgumentType type, const plist::Value& value);

 private:
  std::string protocolName_;
  std::map<std::string, MethodSignature, std::less<>> methods_;
};

}  // namespace platform::xpc
