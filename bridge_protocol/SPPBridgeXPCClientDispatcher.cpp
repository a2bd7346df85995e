/*
 * Maps each incoming invocation's selector to one method of the exported client object and reads
 * that call's arguments by position with the typed accessors of xpc::Arguments. The selector
 * constants come from the shared interface definitions. A selector that matches no branch does
 * nothing.
 */
#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace clientSelector = SPPBridgeXPCClientSelector;

// The dispatcher shares ownership of the client, so the client stays alive as long as the
// dispatcher does.
SPPBridgeXPCClientDispatcher::SPPBridgeXPCClientDispatcher(std::shared_ptr<SPPBridgeXPCClientProtocol> client)
    : client_(std::move(client)) {}

void SPPBridgeXPCClientDispatcher::dispatch(const xpc::Invocation& invocation) {
  const std::string& s = invocation.selector;
  const xpc::Arguments& a = invocation.arguments;
  // Argument positions follow the parameter order of the client protocol methods; for example,
  // received data sits at index 0 and its generation at index 1.
  if (s == clientSelector::didReceiveData) {
    client_->bridgeDidReceiveData(a.data(0), a.uint64(1));
  } else if (s == clientSelector::didDisconnect) {
    client_->bridgeDidDisconnectWithReason(a.string(0), a.uint64(1));
  } else if (s == clientSelector::didConnect) {
    client_->bridgeDidConnectWithGeneration(a.uint64(0));
  } else if (s == clientSelector::outputReady) {
    client_->bridgeOutputReadyWithGeneration(a.uint64(0));
  } else if (s == clientSelector::deviceDidConnect) {
    client_->deviceDidConnect(a[0]);
  } else if (s == clientSelector::deviceDidDisconnect) {
    client_->deviceDidDisconnect(a[0]);
  } else if (s == clientSelector::stateChanged) {
    // The address at index 1 is read as optional, because a disconnected state carries no address.
    client_->bridgeStateChangedWithIsConnected(a.boolean(0), a.optionalString(1), a.uint64(2));
  } else if (s == clientSelector::pendingTxCountChanged) {
    client_->bridgePendingTxCountChanged(a.int64(0), a.uint64(1));
  } else if (s == clientSelector::availableDevicesChanged) {
    // The array at index 0 is copied element by element into a new list, which keeps the order the
    // service sent.
    const auto& list = a[0];
    client_->availableDevicesChanged(SPPBridgeDeviceList(list.begin(), list.end()));
  } else if (s == clientSelector::suspectsWedge) {
    client_->bridgeSuspectsWedgeWithReason(a.string(0), a.uint64(1));
  }
  // The connection checked the selector against the client interface, so
  // nothing else arrives here.
}

}  // namespace earlink::bridge
