/*
 * Registers the four bridge protocols as a chain in which each names the one before it as its
 * parent, with SPPBridgeProtocol under "NSObject", and registers both XPC protocols directly under
 * "NSObject".
 */
#include "bridge_protocol/SPPBridgeRuntimeProtocols.h"

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

void registerSPPBridgeRuntimeProtocols() {
  namespace rt = platform::runtime;
  rt::registerProtocol("SPPBridgeProtocol", {"NSObject"});
  rt::registerProtocol("SPPBridgeSessionProtocol", {"SPPBridgeProtocol"});
  rt::registerProtocol("SPPBridgePagingProtocol", {"SPPBridgeSessionProtocol"});
  rt::registerProtocol("SPPBridgeLinkDropProtocol", {"SPPBridgePagingProtocol"});
  rt::registerProtocol(std::string(kSPPBridgeXPCServiceProtocolName), {"NSObject"});
  rt::registerProtocol(std::string(kSPPBridgeXPCClientProtocolName), {"NSObject"});
}

}  // namespace earlink::bridge
