#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_protocol/SPPBridgeXPC.h"

namespace platform::xpc {
class Connection;
}

// A scripted stand-in of the relay service for tests and benchmarks of the
// XPC conversation: it records every message, answers start and ping at once
// unless told to hold them, and holds connect replies until the test answers
// them.
// Events go back through the client proxy it was made with.
namespace earlink::bridge::testsupport {

class FakeBridgeService final : public SPPBridgeXPCServiceProtocol {
 public:
  FakeBridgeService(std::shared_ptr<platform::xpc::Connection> connection,
                    std::shared_ptr<SPPBridgeXPCClientProtocol> client);

  // SPPBridgeXPCServiceProtocol, on the service connection's queue.
  void startWithReply(SPPBridgeXPCReply reply) override;
  void pingWithReply(SPPBridgeXPCReply reply) override;
  void connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) override;
  void connectPagingIfNeededWithGeneration(SessionGeneration generation, std::optional<std::string> lastDeviceAddress,
                                           SPPBridgeXPCConnectReply reply) override;
  void disconnectWithReason(const std::string& reason, SessionGeneration generation) override;
  void disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) override;
  void send(const SPPBridgeData& data, SendSequence sequence) override;
  void clearPendingOutput() override;

  // What arrived, in order, one line per message ("connect 5",
  // "connectPaging 5 nil", "send 3 bytes #1", ...).
  std::vector<std::string> calls() const;
  std::size_t count(const std::string& prefix) const;
  struct Send {
    SPPBridgeData data;
    SendSequence sequence = 0;
    bool operator==(const Send&) const = default;
  };
  std::vector<Send> sends() const;

  // While false, start and ping replies are held until answered below.
  void setAnswersStart(bool answers);
  void setAnswersPing(bool answers);
  std::size_t answerHeldStarts();
  std::size_t answerHeldPings();
  // Answers the held connect reply of that generation; false when none is
  // held.
  bool answerConnect(SessionGeneration generation, bool ok, std::optional<std::string> reason);
  std::vector<SessionGeneration> heldConnects() const;

  // The client's events, as the service sends them.
  const std::shared_ptr<SPPBridgeXPCClientProtocol>& client() const { return client_; }
  std::shared_ptr<platform::xpc::Connection> connection() const { return connection_.lock(); }

 private:
  void record(std::string line);

  const std::weak_ptr<platform::xpc::Connection> connection_;
  const std::shared_ptr<SPPBridgeXPCClientProtocol> client_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Send> sends_;
  bool answersStart_ = true;
  bool answersPing_ = true;
  std::vector<SPPBridgeXPCReply> heldStarts_;
  std::vector<SPPBridgeXPCReply> heldPings_;
  std::map<SessionGeneration, SPPBridgeXPCConnectReply> heldConnects_;
};

// How optional texts show in the call lines.
std::string describe(const std::optional<std::string>& text);

}  // namespace earlink::bridge::testsupport
