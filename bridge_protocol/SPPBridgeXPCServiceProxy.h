#pragma once

#include <memory>

#include "bridge_protocol/SPPBridgeXPC.h"

namespace platform::xpc {
class RemoteProxy;
}

namespace earlink::bridge {

// The service as the client sees it: each call becomes a message on the
// remote proxy it was made with. Replies arrive on that connection's queue;
// when the proxy carries an error handler, a message that fails runs the
// handler instead of its reply. A message that does not fit the service
// interface is never sent.
class SPPBridgeXPCServiceProxy final : public SPPBridgeXPCServiceProtocol {
 public:
  explicit SPPBridgeXPCServiceProxy(std::shared_ptr<const platform::xpc::RemoteProxy> remote);

  // Null when `remote` does not speak SPPBridgeXPCServiceProtocol.
  static std::shared_ptr<SPPBridgeXPCServiceProxy> make(std::shared_ptr<const platform::xpc::RemoteProxy> remote);

  void startWithReply(SPPBridgeXPCReply reply) override;
  void pingWithReply(SPPBridgeXPCReply reply) override;
  void connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) override;
  void connectPagingIfNeededWithGeneration(SessionGeneration generation, std::optional<std::string> lastDeviceAddress,
                                           SPPBridgeXPCConnectReply reply) override;
  void disconnectWithReason(const std::string& reason, SessionGeneration generation) override;
  void disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) override;
  void send(const SPPBridgeData& data, SendSequence sequence) override;
  void clearPendingOutput() override;

  // send(), telling whether the message is on its way: false when the
  // connection did not take it (the data is more than one message may
  // carry, or the connection has ended). The error handler runs all the same.
  bool trySend(const SPPBridgeData& data, SendSequence sequence);

  const std::shared_ptr<const platform::xpc::RemoteProxy>& remote() const { return remote_; }

 private:
  const std::shared_ptr<const platform::xpc::RemoteProxy> remote_;
};

}  // namespace earlink::bridge
