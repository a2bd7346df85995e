/*
 * Implements consumeBridgeFrames. The first input byte picks the receiving side and a chunk size,
 * and the remaining bytes are fed to a frame decoder in chunks of that size. Each complete frame
 * is checked the way a connection would check it: it must be a call whose selector, reply presence
 * and argument types fit the exported interface. Only then is it dispatched to a sink object that
 * reads every argument. The count of dispatched messages is returned, and the replay test compares
 * it with its seeds.
 */
#include "tests/bridge_protocol/fuzz/DispatchFuzzEntry.h"

#include <algorithm>
#include <memory>
#include <span>

#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"
#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Message.h"

namespace earlink::bridge::fuzz {
namespace {

namespace xpc = platform::xpc;

// Touches everything it is handed, so that a value of the wrong shape would
// show (under the sanitizers) instead of slipping through unread.
class SinkService final : public SPPBridgeXPCServiceProtocol {
 public:
  void startWithReply(SPPBridgeXPCReply reply) override { reply(); }
  void pingWithReply(SPPBridgeXPCReply reply) override { reply(); }
  void connectWithGeneration(SessionGeneration g, SPPBridgeXPCConnectReply reply) override {
    // Answers by generation parity, so both outcomes occur across inputs.
    reply(g % 2 == 0, std::nullopt);
  }
  void connectPagingIfNeededWithGeneration(SessionGeneration g, std::optional<std::string> address,
                                           SPPBridgeXPCConnectReply reply) override {
    // Hands the address back as the reason, so the optional string is carried both ways.
    reply(g % 2 == 0, std::move(address));
  }
  void disconnectWithReason(const std::string& reason, SessionGeneration g) override { use(reason.size() + g); }
  void disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration g) override {
    use(reason.size() + g);
  }
  void send(const SPPBridgeData& data, SendSequence sequence) override {
    for (auto byte : data) use(byte);
    use(sequence);
  }
  void clearPendingOutput() override { use(1); }

 private:
  // Unsigned addition wraps, so any sum of argument values is well defined.
  void use(std::uint64_t value) { checksum_ += value; }
  std::uint64_t checksum_ = 0;
};

// Strings arrive as the peer wrote them, valid UTF-8 or not; written out
// with replacement characters, as a host printing them would have to.
std::size_t textSize(const SPPBridgeDeviceInfo& device) {
  // -1 means no indentation and false leaves non-ASCII characters unescaped; only the resulting
  // size is used.
  return device.dump(-1, ' ', false, platform::plist::Value::error_handler_t::replace).size();
}

class SinkClient final : public SPPBridgeXPCClientProtocol {
 public:
  void bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration g) override {
    for (auto byte : data) use(byte);
    use(g);
  }
  void bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration g) override {
    use(reason.size() + g);
  }
  void bridgeDidConnectWithGeneration(SessionGeneration g) override { use(g); }
  void bridgeOutputReadyWithGeneration(SessionGeneration g) override { use(g); }
  void deviceDidConnect(const SPPBridgeDeviceInfo& device) override { use(textSize(device)); }
  void deviceDidDisconnect(const SPPBridgeDeviceInfo& device) override { use(textSize(device)); }
  void bridgeStateChangedWithIsConnected(bool isConnected, std::optional<std::string> address,
                                         SessionGeneration g) override {
    // The bool adds 0 or 1, and a missing address counts as zero length.
    use(isConnected + (address ? address->size() : 0) + g);
  }
  void bridgePendingTxCountChanged(std::int64_t count, SendSequence seen) override {
    // The signed count is converted to unsigned, so negative counts wrap instead of failing.
    use(static_cast<std::uint64_t>(count) + seen);
  }
  void availableDevicesChanged(const SPPBridgeDeviceList& devices) override {
    for (const auto& device : devices) use(textSize(device));
  }
  void bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration g) override {
    use(reason.size() + g);
  }

 private:
  void use(std::uint64_t value) { checksum_ += value; }
  std::uint64_t checksum_ = 0;
};

// What a connection does with one incoming value before and when it reaches
// the exported object.
bool receive(const xpc::Interface& exported, xpc::Dispatcher& dispatcher, const platform::plist::Value& value) {
  // Anything that is not a well-formed call message is dropped and not counted.
  auto message = xpc::Message::fromValue(value);
  if (!message || message->kind != xpc::Message::Kind::Call) return false;
  const xpc::MethodSignature* signature = exported.method(message->selector);
  // Refuses a selector the interface lacks, or a replyId that is non-zero for a method without a
  // reply or zero for one with a reply.
  if (!signature || signature->reply.has_value() != (message->replyId != 0)) return false;
  // The argument values must match the declared argument types before dispatch.
  if (!xpc::Interface::matches(signature->arguments, message->arguments)) return false;
  // A reply block without a connection answers nowhere, as one whose
  // connection has gone.
  dispatcher.dispatch(
      xpc::Invocation{std::move(message->selector), xpc::Arguments(std::move(message->arguments)), xpc::Reply()});
  return true;
}

}  // namespace

std::size_t consumeBridgeFrames(const std::uint8_t* data, std::size_t size) {
  // Empty input has no control byte, so nothing is dispatched.
  if (size == 0) return 0;
  // For example, control byte 0x83 goes to the client in chunks of 3, and 0x00 goes to the service
  // with its chunk size of 0 raised to 1.
  const bool toService = (data[0] & 0x80) == 0;
  const std::size_t chunk = std::max<std::size_t>(1, data[0] & 0x7f);
  std::span<const std::uint8_t> rest(data + 1, size - 1);

  // Both dispatchers are built on every run, though only the one selected below receives frames.
  SPPBridgeXPCServiceDispatcher service(std::make_shared<SinkService>());
  SPPBridgeXPCClientDispatcher client(std::make_shared<SinkClient>());
  const xpc::Interface& exported = toService ? *sppBridgeXPCServiceInterface() : *sppBridgeXPCClientInterface();
  // The cast gives both branches of the conditional the same reference type.
  xpc::Dispatcher& dispatcher = toService ? static_cast<xpc::Dispatcher&>(service) : client;

  std::size_t dispatched = 0;
  xpc::FrameDecoder decoder(64 * 1024);
  platform::plist::Value value;
  while (!rest.empty()) {
    // The last chunk may be shorter than the chosen size.
    const std::size_t n = std::min(chunk, rest.size());
    decoder.append(rest.first(n));
    rest = rest.subspan(n);
    while (decoder.next(value) == xpc::FrameDecoder::Status::Frame) dispatched += receive(exported, dispatcher, value);
    // A broken decoder ends the run, and the remaining bytes are not fed to it.
    if (decoder.isBroken()) break;
  }
  return dispatched;
}

}  // namespace earlink::bridge::fuzz
