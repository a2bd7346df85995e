#pragma once

#include <memory>
#include <string_view>

#include "platform/xpc/Interface.h"

// How the two bridge protocols look to the XPC layer: every selector with the
// kinds of its arguments and of its reply block. Both ends check each message
// against these before acting on it, so a peer that speaks anything else has
// its connection ended instead of reaching the bridge.
namespace earlink::bridge {

inline constexpr std::string_view kSPPBridgeXPCServiceProtocolName = "SPPBridgeXPCServiceProtocol";
inline constexpr std::string_view kSPPBridgeXPCClientProtocolName = "SPPBridgeXPCClientProtocol";

// Client to service.
namespace SPPBridgeXPCServiceSelector {
inline constexpr std::string_view start = "startWithReply:";
inline constexpr std::string_view ping = "pingWithReply:";
inline constexpr std::string_view connect = "connectWithGeneration:reply:";
inline constexpr std::string_view connectPaging = "connectPagingIfNeededWithGeneration:lastDeviceAddress:reply:";
inline constexpr std::string_view disconnect = "disconnectWithReason:generation:";
inline constexpr std::string_view disconnectDroppingLink = "disconnectDroppingLinkWithReason:generation:";
inline constexpr std::string_view send = "send:sequence:";
inline constexpr std::string_view clearPendingOutput = "clearPendingOutput";
}  // namespace SPPBridgeXPCServiceSelector

// Service to client.
namespace SPPBridgeXPCClientSelector {
inline constexpr std::string_view didReceiveData = "bridgeDidReceiveData:generation:";
inline constexpr std::string_view didDisconnect = "bridgeDidDisconnectWithReason:generation:";
inline constexpr std::string_view didConnect = "bridgeDidConnectWithGeneration:";
inline constexpr std::string_view outputReady = "bridgeOutputReadyWithGeneration:";
inline constexpr std::string_view deviceDidConnect = "deviceDidConnect:";
inline constexpr std::string_view deviceDidDisconnect = "deviceDidDisconnect:";
inline constexpr std::string_view stateChanged = "bridgeStateChangedWithIsConnected:connectedDeviceAddress:generation:";
inline constexpr std::string_view pendingTxCountChanged = "bridgePendingTxCountChanged:sendsSeen:";
inline constexpr std::string_view availableDevicesChanged = "availableDevicesChanged:";
inline constexpr std::string_view suspectsWedge = "bridgeSuspectsWedgeWithReason:generation:";
}  // namespace SPPBridgeXPCClientSelector

// Made once, on first use, and shared by every connection.
const std::shared_ptr<const platform::xpc::Interface>& sppBridgeXPCServiceInterface();
const std::shared_ptr<const platform::xpc::Interface>& sppBridgeXPCClientInterface();

}  // namespace earlink::bridge
