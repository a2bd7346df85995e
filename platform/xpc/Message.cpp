#include "platform/xpc/Message.h"

namespace platform::xpc {
namespace {

std::optional<std::uint64_t> positiveId(const plist::Value& value) {
  if (!value.is_number_integer()) return std::nullopt;
  auto id = plist::asUInt64(value);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

}  // namespace

Message Message::call(std::string selector, plist::Value arguments, std::uint64_t replyId) {
  Message m;
  m.kind = Kind::Call;
  m.selector = std::move(selector);
  m.arguments = std::move(arguments);
  m.replyId = replyId;
  return m;
}

Message Message::reply(std::uint64_t replyId, plist::Value arguments) {
  Message m;
  m.kind = Kind::Reply;
  m.replyId = replyId;
  m.arguments = std::move(arguments);
  return m;
}

Message Message::controlWord(std::string word) {
  Message m;
  m.kind = Kind::Control;
  m.control = std::move(word);
  return m;
}

plist::Value Message::toValue() const {
  plist::Value v = plist::Value::object();
  switch (kind) {
    case Kind::Call:
      v["selector"] = selector;
      v["arguments"] = arguments;
      if (replyId != 0) v["replyId"] = replyId;
      break;
    case Kind::Reply:
      v["replyTo"] = replyId;
      v["arguments"] = arguments;
      break;
    case Kind::Control:
      v["control"] = control;
      break;
  }
  return v;
}

std::optional<Message> Message::fromValue(const plist::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto field = [&](const char* key) -> const plist::Value* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const plist::Value* selector = field("selector");
  const plist::Value* arguments = field("arguments");
  const plist::Value* replyId = field("replyId");
  const plist::Value* replyTo = field("replyTo");
  const plist::Value* control = field("control");

  if (selector) {
    if (!selector->is_string() || !arguments || !arguments->is_array() || replyTo || control) return std::nullopt;
    if (value.size() != (replyId ? 3u : 2u)) return std::nullopt;
    std::uint64_t id = 0;
    if (replyId) {
      auto parsed = positiveId(*replyId);
      if (!parsed) return std::nullopt;
      id = *parsed;
    }
    return call(selector->get<std::string>(), *arguments, id);
  }
  if (replyTo) {
    if (!arguments || !arguments->is_array() || replyId || control || value.size() != 2) return std::nullopt;
    auto id = positiveId(*replyTo);
    if (!id) return std::nullopt;
    return reply(*id, *arguments);
  }
  if (control) {
    if (!control->is_string() || value.size() != 1) return std::nullopt;
    return controlWord(control->get<std::string>());
  }
  return std::nullopt;
}

}  // namespace platform::xpc
