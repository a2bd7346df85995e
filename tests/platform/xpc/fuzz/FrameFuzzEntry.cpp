/*
 * A fuzz entry point that feeds arbitrary bytes through a 64 KiB `FrameDecoder`, in chunks whose
 * size comes from the first input byte. Each decoded frame is turned into a `Message`. Calls with
 * known selectors are checked against a fixed sample interface, and replies against one fixed
 * reply signature. Every decoded value is encoded again. Results are thrown away, because the
 * fuzzer is looking for crashes and sanitizer reports, not wrong answers.
 */
#include "tests/platform/xpc/fuzz/FrameFuzzEntry.h"

#include <algorithm>
#include <memory>
#include <span>

#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Interface.h"
#include "platform/xpc/Message.h"

namespace platform::xpc::fuzz {
namespace {

// Built once on first use and never freed, so every input shares the same interface.
const Interface& sampleInterface() {
  static const auto* interface = [] {
    auto* i = new Interface("FuzzProtocol");
    i->addWithReply("connectWithGeneration:reply:", {arg::uint64}, {arg::boolean, arg::string.orNil()})
        .add("send:sequence:", {arg::data, arg::uint64})
        .add("availableDevicesChanged:", {arg::array})
        .add("deviceDidConnect:", {arg::dictionary})
        .add("bridgePendingTxCountChanged:sendsSeen:", {arg::int64, arg::uint64})
        .addWithReply("pingWithReply:", {}, {});
    return i;
  }();
  return *interface;
}

}  // namespace

void consumeFrames(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The first byte picks the chunk size, so splits are explored too.
  const std::size_t chunk = std::max<std::size_t>(1, data[0]);
  // Byte 0 still gives a chunk of 1, so the loop below always makes progress; for example, a first
  // byte of 200 feeds 200 bytes at a time.
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  FrameDecoder decoder(64 * 1024);
  plist::Value value;
  while (!rest.empty()) {
    const std::size_t n = std::min(chunk, rest.size());
    decoder.append(rest.first(n));
    rest = rest.subspan(n);
    for (;;) {
      FrameDecoder::Status status = decoder.next(value);
      if (status != FrameDecoder::Status::Frame) break;
      auto message = Message::fromValue(value);
      // Valid plists that are not message shapes are skipped, and decoding carries on.
      if (!message) continue;
      if (message->kind == Message::Kind::Call) {
        // Unknown selectors are not checked; only the argument matching for known ones is
        // exercised.
        if (const MethodSignature* signature = sampleInterface().method(message->selector)) {
          (void)Interface::matches(signature->arguments, message->arguments);
        }
      } else if (message->kind == Message::Kind::Reply) {
        (void)Interface::matches({arg::boolean, arg::string.orNil()}, message->arguments);
      }
      // What decodes must encode again.
      (void)encodeFrame(value);
    }
    // Once the decoder is broken, `next` only returns `Malformed`, so feeding it the rest of the
    // input would test nothing.
    if (decoder.isBroken()) return;
  }
}

}  // namespace platform::xpc::fuzz
