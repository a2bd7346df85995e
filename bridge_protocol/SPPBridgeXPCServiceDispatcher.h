#pragma once

#include <memory>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/xpc/Dispatcher.h"

namespace earlink::bridge {

// The service's exported object as the XPC layer sees it: turns each
// incoming message, already checked against the service interface, into a
// call on the object the service exports. Runs on the connection's queue in
// the order the client sent. The reply blocks it hands on answer at most
// once, from any thread.
class SPPBridgeXPCServiceDispatcher final : public platform::xpc::Dispatcher {
 public:
  explicit SPPBridgeXPCServiceDispatcher(std::shared_ptr<SPPBridgeXPCServiceProtocol> service);

  void dispatch(const platform::xpc::Invocation& invocation) override;

 private:
  // Kept as long as the connection keeps its exported object.
  const std::shared_ptr<SPPBridgeXPCServiceProtocol> service_;
};

}  // namespace earlink::bridge
