/*
 * Defines the per-connection object that receives service events over XPC and forwards each one to
 * the matching service* member of the proxy, together with the connection it arrived on. Its
 * runtime class is registered once, after the bridge protocols, and has no initialiser, so the
 * runtime cannot make one on its own. Each event method wraps its call in a lambda and hands it to
 * forward(), which locks both weak references and drops the event if either one is gone.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "SPPBridgeClient/SPPBridgeXPCProxy.h"
#include "bridge_protocol/SPPBridgeRuntimeProtocols.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

// The connection's exported object: hands each service event to the proxy
// together with the connection it came through, so that the proxy can drop
// what an older connection says. Holds both weakly; one per connection.
class SPPBridgeXPCProxy::EventReceiver final : public platform::runtime::Object, public SPPBridgeXPCClientProtocol {
 public:
  // Registered under the client protocol's name so that it matches the interface the connection
  // exports.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass() {
    static const std::shared_ptr<platform::runtime::Class> cls = [] {
      registerSPPBridgeRuntimeProtocols();
      return platform::runtime::registerClass({
          .name = "SPPBridgeXPCProxy.EventReceiver",
          .superclass = platform::runtime::rootClass(),
          .protocols = {std::string(kSPPBridgeXPCClientProtocolName)},
          .methods = {},
          // Only made for a connection.
          .init = {},
      });
    }();
    return cls;
  }

  // Holds weak references so that this object, handed to the connection as its exported object,
  // does not keep the proxy or the connection alive.
  EventReceiver(std::weak_ptr<SPPBridgeXPCProxy> proxy, std::weak_ptr<platform::xpc::Connection> connection)
      : Object(runtimeClass()), proxy_(std::move(proxy)), connection_(std::move(connection)) {}

  // Capturing by reference works because forward() runs the lambda before this method returns.
  void bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceDidReceiveData(data, generation, c); });
  }
  void bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceDidDisconnect(reason, generation, c); });
  }
  void bridgeDidConnectWithGeneration(SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceDidConnect(generation, c); });
  }
  void bridgeOutputReadyWithGeneration(SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceOutputReady(generation, c); });
  }
  void deviceDidConnect(const SPPBridgeDeviceInfo& device) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceDeviceDidConnect(device, c); });
  }
  void deviceDidDisconnect(const SPPBridgeDeviceInfo& device) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceDeviceDidDisconnect(device, c); });
  }
  void bridgeStateChangedWithIsConnected(bool isConnected, std::optional<std::string> address,
                                         SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) {
      // address is a by-value parameter owned by this call, so it is moved on instead of copied.
      p.serviceStateChanged(isConnected, std::move(address), generation, c);
    });
  }
  void bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) {
      // sendsSeen is passed through untouched; the proxy reads it from this connection's point of
      // view.
      p.servicePendingTxCountChanged(pendingCount, sendsSeen, c);
    });
  }
  void availableDevicesChanged(const SPPBridgeDeviceList& devices) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceAvailableDevicesChanged(devices, c); });
  }
  void bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration generation) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) { p.serviceSuspectsWedge(reason, generation, c); });
  }

 private:
  template <class F>
  void forward(F&& call) {
    // Both must still exist: without the proxy there is no one to tell, and a gone connection
    // means its events have nowhere to go.
    auto proxy = proxy_.lock();
    auto connection = connection_.lock();
    if (!proxy || !connection) return;
    // The connection is passed as a strong reference only for the length of this call.
    call(*proxy, connection);
  }

  const std::weak_ptr<SPPBridgeXPCProxy> proxy_;
  const std::weak_ptr<platform::xpc::Connection> connection_;
};

}  // namespace earlink::bridge
