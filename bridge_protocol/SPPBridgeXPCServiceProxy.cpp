/*
 * Client-side counterpart of the dispatcher. Each service call is packed as a plist array in
 * interface order and sent on the remote proxy. Calls that expect an answer pass a ReplyHandler
 * that unpacks the reply arguments back into the caller's callback, while one-way calls pass no
 * handler. make() refuses remotes that do not conform to the service protocol.
 */
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/xpc/RemoteProxy.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace plist = platform::plist;
namespace serviceSelector = SPPBridgeXPCServiceSelector;

namespace {

xpc::ReplyHandler plainReply(SPPBridgeXPCReply reply) {
  // The reply's arguments are ignored. A null callback is tolerated, so a caller may pass an empty
  // reply when it only wants the message sent.
  return [reply = std::move(reply)](const xpc::Arguments&) {
    if (reply) reply();
  };
}

xpc::ReplyHandler connectReply(SPPBridgeXPCConnectReply reply) {
  return [reply = std::move(reply)](const xpc::Arguments& arguments) {
    // Reads ok at index 0 and the optional reason at index 1, the order in which the dispatcher
    // packs them.
    if (reply) reply(arguments.boolean(0), arguments.optionalString(1));
  };
}

}  // namespace

SPPBridgeXPCServiceProxy::SPPBridgeXPCServiceProxy(std::shared_ptr<const xpc::RemoteProxy> remote)
    : remote_(std::move(remote)) {}

std::shared_ptr<SPPBridgeXPCServiceProxy> SPPBridgeXPCServiceProxy::make(
    std::shared_ptr<const xpc::RemoteProxy> remote) {
  if (!remote || !remote->conformsTo(kSPPBridgeXPCServiceProtocolName)) return nullptr;
  return std::make_shared<SPPBridgeXPCServiceProxy>(std::move(remote));
}

void SPPBridgeXPCServiceProxy::startWithReply(SPPBridgeXPCReply reply) {
  // The arguments are an empty array rather than a missing one, since start declares zero
  // arguments.
  remote_->send(std::string(serviceSelector::start), plist::Value::array(), plainReply(std::move(reply)));
}

void SPPBridgeXPCServiceProxy::pingWithReply(SPPBridgeXPCReply reply) {
  remote_->send(std::string(serviceSelector::ping), plist::Value::array(), plainReply(std::move(reply)));
}

void SPPBridgeXPCServiceProxy::connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) {
  remote_->send(std::string(serviceSelector::connect), plist::Value::array({generation}), connectReply(std::move(reply)));
}

void SPPBridgeXPCServiceProxy::connectPagingIfNeededWithGeneration(SessionGeneration generation,
                                                                   std::optional<std::string> lastDeviceAddress,
                                                                   SPPBridgeXPCConnectReply reply) {
  // A nil last address is allowed by the interface for this slot.
  remote_->send(std::string(serviceSelector::connectPaging),
                plist::Value::array({generation, xpc::stringOrNil(lastDeviceAddress)}),
                connectReply(std::move(reply)));
}

void SPPBridgeXPCServiceProxy::disconnectWithReason(const std::string& reason, SessionGeneration generation) {
  remote_->send(std::string(serviceSelector::disconnect), plist::Value::array({reason, generation}));
}

void SPPBridgeXPCServiceProxy::disconnectDroppingLinkWithReason(const std::string& reason,
                                                                SessionGeneration generation) {
  remote_->send(std::string(serviceSelector::disconnectDroppingLink), plist::Value::array({reason, generation}));
}

// Discards trySend's result; callers that need to know whether the connection took the message
// call trySend directly.
void SPPBridgeXPCServiceProxy::send(const SPPBridgeData& data, SendSequence sequence) { trySend(data, sequence); }

bool SPPBridgeXPCServiceProxy::trySend(const SPPBridgeData& data, SendSequence sequence) {
  // The result of remote_->send is passed back unchanged, and it is the only call here whose
  // result is used.
  return remote_->send(std::string(serviceSelector::send), plist::Value::array({plist::data(data), sequence}));
}

void SPPBridgeXPCServiceProxy::clearPendingOutput() {
  remote_->send(std::string(serviceSelector::clearPendingOutput), plist::Value::array());
}

}  // namespace earlink::bridge
