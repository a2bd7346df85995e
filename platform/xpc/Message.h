#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

namespace platform::xpc {

// One message on a connection, as the property-list value that crosses it:
// - a call: {"selector", "arguments" (array), "replyId" when a reply block is
//   expected};
// - a reply: {"replyTo", "arguments"};
// - a control word of the transport: {"control"} ("accepted", "refused").
struct Message {
  enum class Kind { Call, Reply, Control };

  Kind kind = Kind::Call;
  std::string selector;
  plist::Value arguments = plist::Value::array();
  // Call: 0 for a one-way message. Reply: the id of the call it answers.
  std::uint64_t replyId = 0;
  std::string control;

  static Message call(std::string selector, plist::Value arguments, std::uint64_t replyId = 0);
  static Message reply(std::uint64_t replyId, plist::Value arguments);
  static Message controlWord(std::string word);

  plist::Value toValue() const;
  // The frame of toValue(), written into `out` (replacing what it held)
  // without building the value; false when it exceeds the frame limit.
  bool writeFrame(plist::Bytes& out) const;
  // nullopt unless the value has exactly one of the shapes above. The
  // overload for a value the caller gives up moves its parts.
  static std::optional<Message> fromValue(const plist::Value& value);
  static std::optional<Message> fromValue(plist::Value&& value);

  bool operator==(const Message&) const = default;
};

inline constexpr const char* kControlAccepted = "accepted";
inline constexpr const char* kControlRefused = "refused";

}  // namespace platform::xpc
