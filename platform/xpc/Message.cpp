/*
 * Converts messages between the struct, its property-list value and a MessagePack frame written
 * straight from the fields. toValue() and writeFrame() produce the same map, with "replyId"
 * present only when it is nonzero. fromValue() first classifies the value with shapeOf(), which
 * only reads through pointers, and then messageOf() copies or moves the parts out. A value is
 * turned into a message only when its keys and their types match one shape exactly.
 */
#include "platform/xpc/Message.h"

#include <type_traits>
#include <utility>

#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/MessagePack.h"

namespace platform::xpc {
namespace {

// 0 is refused because a call uses it to mean one-way and a reply must name a nonzero id; a
// non-integer, or an integer asUInt64 cannot give, is refused as well.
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

bool Message::writeFrame(plist::Bytes& out) const {
  beginFrame(out);
  switch (kind) {
    case Kind::Call:
      // The header count must match the entries that follow: 3 with a replyId, 2 without.
      msgpack::appendMapHeader(out, replyId != 0 ? 3 : 2);
      msgpack::appendString(out, "selector");
      msgpack::appendString(out, selector);
      msgpack::appendString(out, "arguments");
      msgpack::append(out, arguments);
      if (replyId != 0) {
        msgpack::appendString(out, "replyId");
        msgpack::appendUnsigned(out, replyId);
      }
      break;
    case Kind::Reply:
      msgpack::appendMapHeader(out, 2);
      msgpack::appendString(out, "replyTo");
      msgpack::appendUnsigned(out, replyId);
      msgpack::appendString(out, "arguments");
      msgpack::append(out, arguments);
      break;
    case Kind::Control:
      msgpack::appendMapHeader(out, 1);
      msgpack::appendString(out, "control");
      msgpack::appendString(out, control);
      break;
  }
  return finishFrame(out);
}

namespace {

// Which of the shapes a value has, checked without copying anything.
struct Shape {
  Message::Kind kind;
  std::uint64_t id = 0;
  const plist::Value* text = nullptr;  // the selector or the control word
};

std::optional<Shape> shapeOf(const plist::Value& value) {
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
    // A selector rules out replyTo and control, so a value carrying both a selector and a replyTo
    // is no call, and since it never reaches the next branch it is no reply either.
    if (!selector->is_string() || !arguments || !arguments->is_array() || replyTo || control) return std::nullopt;
    // The exact size refuses any extra key: {"selector","arguments","extra"} has 3 entries but no
    // replyId, so it fails.
    if (value.size() != (replyId ? 3u : 2u)) return std::nullopt;
    std::uint64_t id = 0;
    if (replyId) {
      auto parsed = positiveId(*replyId);
      if (!parsed) return std::nullopt;
      id = *parsed;
    }
    return Shape{Message::Kind::Call, id, selector};
  }
  if (replyTo) {
    if (!arguments || !arguments->is_array() || replyId || control || value.size() != 2) return std::nullopt;
    auto id = positiveId(*replyTo);
    if (!id) return std::nullopt;
    return Shape{Message::Kind::Reply, *id, nullptr};
  }
  if (control) {
    // A control word must stand alone: {"control","arguments"} has size 2 and is refused.
    if (!control->is_string() || value.size() != 1) return std::nullopt;
    return Shape{Message::Kind::Control, 0, control};
  }
  // A map with none of selector, replyTo or control has no shape.
  return std::nullopt;
}

template <typename V>
std::optional<Message> messageOf(V&& value) {
  auto shape = shapeOf(value);
  if (!shape) return std::nullopt;
  Message m;
  m.kind = shape->kind;
  m.replyId = shape->id;
  if (shape->kind == Message::Kind::Control) {
    m.control = shape->text->template get<std::string>();
    return m;
  }
  if (shape->kind == Message::Kind::Call) m.selector = shape->text->template get<std::string>();
  // A const value is copied from, while a value given up has its arguments moved out; operator[]
  // cannot insert here, because shapeOf() has already found "arguments".
  if constexpr (std::is_const_v<std::remove_reference_t<V>>) {
    m.arguments = value.at("arguments");
  } else {
    m.arguments = std::move(value["arguments"]);
  }
  return m;
}

}  // namespace

std::optional<Message> Message::fromValue(const plist::Value& value) { return messageOf(value); }

std::optional<Message> Message::fromValue(plist::Value&& value) { return messageOf(std::move(value)); }

}  // namespace platform::xpc
