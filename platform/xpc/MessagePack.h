#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Plist.h"

// The MessagePack encoding of property-list values, as frames carry it.
// Strings and binary data travel as one block each way (one copy, never byte
// by byte), and the encoder appends to a buffer the caller keeps, so a frame
// is built in place.
namespace platform::xpc::msgpack {

// Bounds on what one payload may unfold into, so that a small hostile frame
// can neither exhaust the stack nor the heap.
inline constexpr std::size_t kMaxValueDepth = 32;
inline constexpr std::size_t kMaxValueNodes = 1u << 16;

// Appends the encoding of `value`: the smallest form of each integer, a
// float as 32 bits when that keeps it exactly, and binary data without a
// subtype. Discarded values are written as nil.
void append(plist::Bytes& out, const plist::Value& value);
// The encoding of a string, for callers that write a map's keys themselves.
void appendString(plist::Bytes& out, std::string_view text);
void appendMapHeader(plist::Bytes& out, std::size_t entries);
void appendUnsigned(plist::Bytes& out, std::uint64_t value);

// The value of `payload`, or nullopt unless it is exactly one well-formed
// value within the bounds above: map keys are strings, extension types and
// the never-used byte are refused, nothing may follow the value.
std::optional<plist::Value> decode(std::span<const std::uint8_t> payload);

}  // namespace platform::xpc::msgpack
