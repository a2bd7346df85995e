/*
 * Turns each client-protocol event raised by the service into a one-way message on a remote proxy.
 * The selector names the event, and the arguments are packed into a plist array in the order the
 * client interface lists them. make() checks that the remote speaks the client protocol before
 * wrapping it. Every later call sends through that same proxy and passes no reply handler, so
 * nothing comes back.
 */
#include "bridge_protocol/SPPBridgeXPCClientProxy.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/xpc/RemoteProxy.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace plist = platform::plist;
namespace clientSelector = SPPBridgeXPCClientSelector;

SPPBridgeXPCClientProxy::SPPBridgeXPCClientProxy(std::shared_ptr<const xpc::RemoteProxy> remote)
    : remote_(std::move(remote)) {}

std::shared_ptr<SPPBridgeXPCClientProxy> SPPBridgeXPCClientProxy::make(std::shared_ptr<const xpc::RemoteProxy> remote) {
  // Returns null both for a missing remote and for one that does not conform, so callers test a
  // single result rather than two conditions.
  if (!remote || !remote->conformsTo(kSPPBridgeXPCClientProtocolName)) return nullptr;
  return std::make_shared<SPPBridgeXPCClientProxy>(std::move(remote));
}

void SPPBridgeXPCClientProxy::bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration generation) {
  // The payload travels as plist data rather than a string, so any bytes, zeros included, arrive
  // as sent. The generation follows as the second argument, matching the data-then-uint64 pair the
  // client interface declares.
  remote_->send(std::string(clientSelector::didReceiveData), plist::Value::array({plist::data(data), generation}));
}

void SPPBridgeXPCClientProxy::bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration generation) {
  remote_->send(std::string(clientSelector::didDisconnect), plist::Value::array({reason, generation}));
}

void SPPBridgeXPCClientProxy::bridgeDidConnectWithGeneration(SessionGeneration generation) {
  remote_->send(std::string(clientSelector::didConnect), plist::Value::array({generation}));
}

void SPPBridgeXPCClientProxy::bridgeOutputReadyWithGeneration(SessionGeneration generation) {
  remote_->send(std::string(clientSelector::outputReady), plist::Value::array({generation}));
}

void SPPBridgeXPCClientProxy::deviceDidConnect(const SPPBridgeDeviceInfo& device) {
  remote_->send(std::string(clientSelector::deviceDidConnect), plist::Value::array({device}));
}

void SPPBridgeXPCClientProxy::deviceDidDisconnect(const SPPBridgeDeviceInfo& device) {
  remote_->send(std::string(clientSelector::deviceDidDisconnect), plist::Value::array({device}));
}

void SPPBridgeXPCClientProxy::bridgeStateChangedWithIsConnected(bool isConnected,
                                                                std::optional<std::string> connectedDeviceAddress,
                                                                SessionGeneration generation) {
  // An absent address is sent as nil through stringOrNil, which the client interface permits for
  // this slot. The message carries three arguments either way.
  remote_->send(std::string(clientSelector::stateChanged),
                plist::Value::array({isConnected, xpc::stringOrNil(connectedDeviceAddress), generation}));
}

// The count goes out as a signed int64 and the sequence as a uint64, the kinds the interface lists
// for this selector.
void SPPBridgeXPCClientProxy::bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) {
  remote_->send(std::string(clientSelector::pendingTxCountChanged), plist::Value::array({pendingCount, sendsSeen}));
}

void SPPBridgeXPCClientProxy::availableDevicesChanged(const SPPBridgeDeviceList& devices) {
  plist::Value list = plist::Value::array();
  // Each device is appended to a fresh array, and that array is wrapped as the single argument. An
  // empty list therefore still sends one message, carrying an empty array.
  for (const auto& device : devices) list.push_back(device);
  remote_->send(std::string(clientSelector::availableDevicesChanged), plist::Value::array({std::move(list)}));
}

void SPPBridgeXPCClientProxy::bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration generation) {
  remote_->send(std::string(clientSelector::suspectsWedge), plist::Value::array({reason, generation}));
}

}  // namespace earlink::bridge
