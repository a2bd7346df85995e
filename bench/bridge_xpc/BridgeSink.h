#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/xpc/Listener.h"

// The far end of the bridge XPC benchmarks: a service that takes sends and
// only counts them, so that what is measured is the conversation, not the
// earbuds. Served in this process or by an executable of its own.
namespace earlink::bridge::bench {

inline constexpr const char* kSinkServiceName = "bench.bridge.xpc.sink";

class SinkService final : public SPPBridgeXPCServiceProtocol {
 public:
  void startWithReply(SPPBridgeXPCReply reply) override { reply(); }
  void pingWithReply(SPPBridgeXPCReply reply) override { reply(); }
  void connectWithGeneration(SessionGeneration, SPPBridgeXPCConnectReply reply) override { reply(false, {}); }
  void connectPagingIfNeededWithGeneration(SessionGeneration, std::optional<std::string>,
                                           SPPBridgeXPCConnectReply reply) override {
    reply(false, {});
  }
  void disconnectWithReason(const std::string&, SessionGeneration) override {}
  void disconnectDroppingLinkWithReason(const std::string&, SessionGeneration) override {}
  void send(const SPPBridgeData& data, SendSequence sequence) override;
  void clearPendingOutput() override {}

  // Waits (on the platform clock) until `count` sends have arrived in all;
  // false when `timeout` seconds pass first.
  bool waitForSends(std::uint64_t count, double timeout);
  // Sends that arrived out of sequence order; 0 is the only right answer.
  std::uint64_t outOfOrder() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t sends_ = 0;
  SendSequence lastSequence_ = 0;
  std::uint64_t outOfOrder_ = 0;
};

// Serves the first connection with its SinkService, as the relay would, and
// refuses every later one.
class SinkListenerDelegate final : public platform::xpc::ListenerDelegate {
 public:
  explicit SinkListenerDelegate(std::function<void()> onConnectionEnded = nullptr)
      : onConnectionEnded_(std::move(onConnectionEnded)) {}
  bool shouldAcceptNewConnection(platform::xpc::Listener& listener,
                                 const std::shared_ptr<platform::xpc::Connection>& connection) override;
  // There from the start, so that a benchmark can wait on it before the
  // connection arrives.
  const std::shared_ptr<SinkService>& service() const { return service_; }

 private:
  const std::function<void()> onConnectionEnded_;
  const std::shared_ptr<SinkService> service_ = std::make_shared<SinkService>();
  std::mutex mutex_;
  bool serving_ = false;
};

}  // namespace earlink::bridge::bench
