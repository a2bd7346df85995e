#pragma once

#include <memory>
#include <string_view>

#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

namespace earlink::bridge {

// The bridge class the host creates by its runtime name "MacSPPXPCBridge":
// the client of this system's relay service. Creating it opens nothing; the
// first call that needs the service does.
class MacSPPXPCBridge final : public SPPBridgeXPCProxy {
 public:
  static std::string_view serviceName() { return kSPPBridgeXPCServiceName; }
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<MacSPPXPCBridge> make() { return create<MacSPPXPCBridge>(); }

  using SPPBridgeXPCProxy::SPPBridgeXPCProxy;
};

}  // namespace earlink::bridge
