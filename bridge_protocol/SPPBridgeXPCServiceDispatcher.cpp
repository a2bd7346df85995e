#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace plist = platform::plist;
namespace selector = SPPBridgeXPCServiceSelector;

namespace {

SPPBridgeXPCReply plainReply(const xpc::Reply& reply) {
  return [reply] { reply(); };
}

SPPBridgeXPCConnectReply connectReply(const xpc::Reply& reply) {
  return [reply](bool ok, std::optional<std::string> reason) {
    reply(plist::Value::array({ok, xpc::stringOrNil(reason)}));
  };
}

}  // namespace

SPPBridgeXPCServiceDispatcher::SPPBridgeXPCServiceDispatcher(std::shared_ptr<SPPBridgeXPCServiceProtocol> service)
    : service_(std::move(service)) {}

void SPPBridgeXPCServiceDispatcher::dispatch(const xpc::Invocation& invocation) {
  const std::string& s = invocation.selector;
  const xpc::Arguments& a = invocation.arguments;
  if (s == selector::start) {
    service_->startWithReply(plainReply(invocation.reply));
  } else if (s == selector::ping) {
    service_->pingWithReply(plainReply(invocation.reply));
  } else if (s == selector::connect) {
    service_->connectWithGeneration(a.uint64(0), connectReply(invocation.reply));
  } else if (s == selector::connectPaging) {
    service_->connectPagingIfNeededWithGeneration(a.uint64(0), a.optionalString(1), connectReply(invocation.reply));
  } else if (s == selector::disconnect) {
    service_->disconnectWithReason(a.string(0), a.uint64(1));
  } else if (s == selector::disconnectDroppingLink) {
    service_->disconnectDroppingLinkWithReason(a.string(0), a.uint64(1));
  } else if (s == selector::send) {
    service_->send(a.data(0), a.uint64(1));
  } else if (s == selector::clearPendingOutput) {
    service_->clearPendingOutput();
  }
  // The connection checked the selector against the service interface, so
  // nothing else arrives here.
}

}  // namespace earlink::bridge
