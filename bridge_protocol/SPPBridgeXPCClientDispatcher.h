#pragma once

#include <memory>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/xpc/Dispatcher.h"

namespace earlink::bridge {

// The client's exported object as the XPC layer sees it: turns each service
// event, already checked against the client interface, into a call on the
// object the client exports. Runs on the connection's queue in the order the
// service sent.
class SPPBridgeXPCClientDispatcher final : public platform::xpc::Dispatcher {
 public:
  explicit SPPBridgeXPCClientDispatcher(std::shared_ptr<SPPBridgeXPCClientProtocol> client);

  void dispatch(const platform::xpc::Invocation& invocation) override;

 private:
  const std::shared_ptr<SPPBridgeXPCClientProtocol> client_;
};

}  // namespace earlink::bridge
