/*
 * Builds the two XPC interface descriptions lazily, once each, and hands out the same shared
 * instance on every call. Each description pairs a selector with the argument kinds it carries
 * and, for messages that expect an answer, the kinds of its reply. The order of kinds must match
 * the order in which the proxies pack arguments and the dispatcher reads them by index.
 */
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"

#include <string>

namespace earlink::bridge {

namespace xpc = platform::xpc;
namespace arg = platform::xpc::arg;

namespace {

// A connect's reply: ok, and the reason text or nil.
const xpc::ArgumentList& connectReply() {
  // Both connect selectors share this exact list. Changing it changes both replies at once, so the
  // proxy's and the dispatcher's connectReply helpers, which use indexes 0 and 1, must change with
  // it.
  static const xpc::ArgumentList reply = {arg::boolean, arg::string.orNil()};
  return reply;
}

std::shared_ptr<const xpc::Interface> makeServiceInterface() {
  namespace s = SPPBridgeXPCServiceSelector;
  auto interface = std::make_shared<xpc::Interface>(std::string(kSPPBridgeXPCServiceProtocolName));
  // start and ping take no arguments and reply with none, so their reply only signals completion.
  // The entries added with add() carry no reply kinds, matching proxy sends that pass no reply
  // handler.
  interface->addWithReply(std::string(s::start), {}, {})
      .addWithReply(std::string(s::ping), {}, {})
      .addWithReply(std::string(s::connect), {arg::uint64}, connectReply())
      // The address is nil before the client has seen any earbuds connected.
      .addWithReply(std::string(s::connectPaging), {arg::uint64, arg::string.orNil()}, connectReply())
      .add(std::string(s::disconnect), {arg::string, arg::uint64})
      .add(std::string(s::disconnectDroppingLink), {arg::string, arg::uint64})
      .add(std::string(s::send), {arg::data, arg::uint64})
      .add(std::string(s::clearPendingOutput), {});
  return interface;
}

std::shared_ptr<const xpc::Interface> makeClientInterface() {
  namespace c = SPPBridgeXPCClientSelector;
  auto interface = std::make_shared<xpc::Interface>(std::string(kSPPBridgeXPCClientProtocolName));
  // Every client selector is registered without a reply. Device info travels as a dictionary and
  // the device list as an array.
  interface->add(std::string(c::didReceiveData), {arg::data, arg::uint64})
      .add(std::string(c::didDisconnect), {arg::string, arg::uint64})
      .add(std::string(c::didConnect), {arg::uint64})
      .add(std::string(c::outputReady), {arg::uint64})
      .add(std::string(c::deviceDidConnect), {arg::dictionary})
      .add(std::string(c::deviceDidDisconnect), {arg::dictionary})
      // The address is nil while not connected.
      .add(std::string(c::stateChanged), {arg::boolean, arg::string.orNil(), arg::uint64})
      .add(std::string(c::pendingTxCountChanged), {arg::int64, arg::uint64})
      .add(std::string(c::availableDevicesChanged), {arg::array})
      .add(std::string(c::suspectsWedge), {arg::string, arg::uint64});
  return interface;
}

}  // namespace

const std::shared_ptr<const xpc::Interface>& sppBridgeXPCServiceInterface() {
  // As a function-local static, this is initialised once even when several threads make the first
  // call together, and the returned reference stays valid for the life of the program.
  static const std::shared_ptr<const xpc::Interface> interface = makeServiceInterface();
  return interface;
}

const std::shared_ptr<const xpc::Interface>& sppBridgeXPCClientInterface() {
  static const std::shared_ptr<const xpc::Interface> interface = makeClientInterface();
  return interface;
}

}  // namespace earlink::bridge
