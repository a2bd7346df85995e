/*
 * Routes each incoming service-protocol invocation to the matching method of the exported service
 * object. It reads arguments by position and wraps the XPC reply into the callback type the
 * service expects. start and ping get a reply with no payload; the two connect variants get one
 * carrying a boolean and an optional reason.
 */
#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace plist = platform::plist;
namespace serviceSelector = SPPBridgeXPCServiceSelector;

namespace {

SPPBridgeXPCReply plainReply(const xpc::Reply& reply) {
  // The reply is copied into the closure, so the service can answer after dispatch() has returned.
  return [reply] { reply(); };
}

SPPBridgeXPCConnectReply connectReply(const xpc::Reply& reply) {
  return [reply](bool ok, std::optional<std::string> reason) {
    // Packs ok and then the reason, nil when absent, in the order connectReply() lists in the
    // service interface.
    reply(plist::Value::array({ok, xpc::stringOrNil(reason)}));
  };
}

}  // namespace

SPPBridgeXPCServiceDispatcher::SPPBridgeXPCServiceDispatcher(std::shared_ptr<SPPBridgeXPCServiceProtocol> service)
    : service_(std::move(service)) {}

void SPPBridgeXPCServiceDispatcher::dispatch(const xpc::Invocation& invocation) {
  const std::string& s = invocation.selector;
  const xpc::Arguments& a = invocation.arguments;
  if (s == serviceSelector::start) {
    service_->startWithReply(plainReply(invocation.reply));
  } else if (s == serviceSelector::ping) {
    service_->pingWithReply(plainReply(invocation.reply));
  } else if (s == serviceSelector::connect) {
    service_->connectWithGeneration(a.uint64(0), connectReply(invocation.reply));
  } else if (s == serviceSelector::connectPaging) {
    // Argument 1 may be nil and is read as an empty optional rather than a string.
    service_->connectPagingIfNeededWithGeneration(a.uint64(0), a.optionalString(1), connectReply(invocation.reply));
  } else if (s == serviceSelector::disconnect) {
    service_->disconnectWithReason(a.string(0), a.uint64(1));
  } else if (s == serviceSelector::disconnectDroppingLink) {
    service_->disconnectDroppingLinkWithReason(a.string(0), a.uint64(1));
  } else if (s == serviceSelector::send) {
    // The uint64 in slot 1 is the send sequence the client attached to this payload.
    service_->send(a.data(0), a.uint64(1));
  } else if (s == serviceSelector::clearPendingOutput) {
    service_->clearPendingOutput();
  }
  // The connection checked the selector against the service interface, so
  // nothing else arrives here.
}

}  // namespace earlink::bridge
