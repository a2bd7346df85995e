/*
 * Registers the runtime class that exposes the bridge selectors and holds the proxy's construction
 * and teardown. Each method entry forwards to the matching member function on the proxy. The class
 * is built once, lazily, on the first runtimeClass() call, and the bridge protocols are registered
 * before it. The destructor cancels the liveness timer and any deferred restart, then invalidates
 * the connection without signalling the service. trap() logs, flushes and aborts; the base
 * serviceName() uses it, so only a subclass that hides serviceName() can be created.
 */
#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "SPPBridgeClient/SPPBridgeXPCProxySupport.h"
#include "bridge_protocol/SPPBridgeRuntimeProtocols.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "platform/xpc/Connection.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
using namespace proxy_internal;

namespace {

// Flushing before abort() keeps the fatal message from being lost with output still buffered in
// the log.
[[noreturn]] void trap(std::string_view message) {
  platform::nslog("SPPBridgeClient/SPPBridgeXPCProxy: Fatal error: {}", message);
  platform::log::flush();
  std::abort();
}

}  // namespace

// --- creation ----------------------------------------------------------------

std::string_view SPPBridgeXPCProxy::serviceName() { trap("SPPBridgeXPCProxy subclasses must override serviceName"); }

// The function-local static is initialised once, thread-safely under C++ rules, so every caller
// and every subclass gets the same class object as its superclass.
const std::shared_ptr<rt::Class>& SPPBridgeXPCProxy::runtimeClass() {
  using Self = SPPBridgeXPCProxy;
  static const std::shared_ptr<rt::Class> cls = [] {
    // Runs before registerClass so that SPPBridgeLinkDropProtocol, named in .protocols, is already
    // registered when the class adopts it.
    registerSPPBridgeRuntimeProtocols();
    // Each method entry is a selector, a block that unpacks the arguments and calls the member,
    // and an Objective-C type encoding; for example "v32@0:8Q16@?24" reads as a void return, 32
    // bytes of arguments, self at 0, the selector at 8, an unsigned 64-bit generation at 16 and a
    // block at 24.
    return rt::registerClass({
        .name = "SPPBridgeXPCProxy",
        .superclass = rt::rootClass(),
        .protocols = {"SPPBridgeLinkDropProtocol"},
        .methods =
            {
                {"isBridgeConnected", rt::implementationWithBlock([](Self& s) { return s.isBridgeConnected(); }),
                 "c16@0:8"},
                {"connectedDeviceAddress",
                 rt::implementationWithBlock([](Self& s) { return s.connectedDeviceAddress(); }), "@16@0:8"},
                {"start", rt::implementationWithBlock([](Self& s) { s.start(); }), "v16@0:8"},
                {"bridgeConnectWithCompletion:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeConnectCompletion completion) { s.bridgeConnect(std::move(completion)); }),
                 "v24@0:8@?16"},
                {"bridgeDisconnectWithReason:",
                 rt::implementationWithBlock([](Self& s, const std::string& reason) { s.bridgeDisconnect(reason); }),
                 "v24@0:8@16"},
                {"bridgeSend:",
                 rt::implementationWithBlock([](Self& s, const SPPBridgeData& data) { s.bridgeSend(data); }),
                 "v24@0:8@16"},
                {"bridgeClearPendingOutput",
                 rt::implementationWithBlock([](Self& s) { s.bridgeClearPendingOutput(); }), "v16@0:8"},
                {"bridgePendingTxCount", rt::implementationWithBlock([](Self& s) { return s.bridgePendingTxCount(); }),
                 "q16@0:8"},
                {"bridgeAvailableDevices",
                 rt::implementationWithBlock([](Self& s) { return s.bridgeAvailableDevices(); }), "@16@0:8"},
                {"setDataReceivedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeDataHandler h) { s.setDataReceivedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setDisconnectedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeReasonHandler h) { s.setDisconnectedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setConnectedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeEventHandler h) { s.setConnectedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setOutputReadyHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeEventHandler h) { s.setOutputReadyHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setDeviceConnectedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeDeviceHandler h) { s.setDeviceConnectedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setDeviceDisconnectedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeDeviceHandler h) { s.setDeviceDisconnectedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"bridgeConnectWithGeneration:completion:",
                 rt::implementationWithBlock([](Self& s, SessionGeneration g, SPPBridgeConnectCompletion completion) {
                   // The two-argument bridgeConnect is the session overload, distinct from the
                   // one-argument bridgeConnect registered above.
                   s.bridgeConnect(g, std::move(completion));
                 }),
                 "v32@0:8Q16@?24"},
                {"bridgeDisconnectWithReason:generation:",
                 rt::implementationWithBlock(
                     [](Self& s, const std::string& reason, SessionGeneration g) { s.bridgeDisconnect(reason, g); }),
                 "v32@0:8@16Q24"},
                {"setSessionDataReceivedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeSessionDataHandler h) { s.setSessionDataReceivedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setSessionDisconnectedHandler:",
                 rt::implementationWithBlock([](Self& s, SPPBridgeSessionReasonHandler h) {
                   s.setSessionDisconnectedHandler(std::move(h));
                 }),
                 "v24@0:8@?16"},
                {"setSessionConnectedHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeSessionEventHandler h) { s.setSessionConnectedHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"setSessionOutputReadyHandler:",
                 rt::implementationWithBlock(
                     [](Self& s, SPPBridgeSessionEventHandler h) { s.setSessionOutputReadyHandler(std::move(h)); }),
                 "v24@0:8@?16"},
                {"bridgeConnectPagingIfNeededWithGeneration:completion:",
                 rt::implementationWithBlock([](Self& s, SessionGeneration g, SPPBridgeConnectCompletion completion) {
                   // Paging variant: the same generation and completion, routed to
                   // bridgeConnectPagingIfNeeded.
                   s.bridgeConnectPagingIfNeeded(g, std::move(completion));
                 }),
                 "v32@0:8Q16@?24"},
                {"bridgeDisconnectDroppingLinkWithReason:generation:",
                 rt::implementationWithBlock([](Self& s, const std::string& reason, SessionGeneration g) {
                   // Registered because the class adopts SPPBridgeLinkDropProtocol; unlike the
                   // plain disconnect selector, it routes to bridgeDisconnectDroppingLink.
                   s.bridgeDisconnectDroppingLink(reason, g);
                 }),
                 "v32@0:8@16Q24"},
                {"restartService", rt::implementationWithBlock([](Self& s) { s.restartService(); }), "v16@0:8"},
            },
        // The base class names no service.
        .init = [] { return std::static_pointer_cast<rt::Object>(create<SPPBridgeXPCProxy>()); },
    });
  }();
  return cls;
}

// Key can only be made inside SPPBridgeXPCProxy, so although the constructor is public only
// create<T>() can call it. nextAutomaticRestartAllowedAt_ starts in the distant past, so the first
// suspected wedge may restart the service at once.
SPPBridgeXPCProxy::SPPBridgeXPCProxy(Key, std::shared_ptr<rt::Class> cls, std::string serviceName)
    : Object(std::move(cls)),
      serviceBundleIdentifier_(std::move(serviceName)),
      nextAutomaticRestartAllowedAt_(kDistantPast) {}

SPPBridgeXPCProxy::~SPPBridgeXPCProxy() {
  // Nothing else can hold the lock: whoever could holds no reference any more.
  if (livenessTimer_) livenessTimer_->cancel();
  // Cancelled so that a pending retry cannot fire later; its block would find the proxy gone in
  // any case, since it holds the proxy weakly.
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  // Invalidation ends the connection only; the service is not sent a kill signal here, unlike in
  // dropConnection(true, ...).
  if (connection_) connection_->invalidate();
}

// Valid only once a shared_ptr owns the object, which create<T>() ensures. Queued blocks capture
// the returned weak reference so that they never keep the proxy alive.
std::weak_ptr<SPPBridgeXPCProxy> SPPBridgeXPCProxy::weakSelf() {
  return std::static_pointer_cast<SPPBridgeXPCProxy>(shared_from_this());
}

}  // namespace earlink::bridge
