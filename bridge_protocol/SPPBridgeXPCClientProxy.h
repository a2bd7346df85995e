#pragma once

#include <memory>

#include "bridge_protocol/SPPBridgeXPC.h"

namespace platform::xpc {
class RemoteProxy;
}

namespace earlink::bridge {

// The client as the service sees it: each event becomes a one-way message on
// the remote proxy it was made with, in the order the events are raised. An
// event that cannot be delivered is lost.
class SPPBridgeXPCClientProxy final : public SPPBridgeXPCClientProtocol {
 public:
  explicit SPPBridgeXPCClientProxy(std::shared_ptr<const platform::xpc::RemoteProxy> remote);

  // Null when `remote` does not speak SPPBridgeXPCClientProtocol.
  static std::shared_ptr<SPPBridgeXPCClientProxy> make(std::shared_ptr<const platform::xpc::RemoteProxy> remote);

  void bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration generation) override;
  void bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration generation) override;
  void bridgeDidConnectWithGeneration(SessionGeneration generation) override;
  void bridgeOutputReadyWithGeneration(SessionGeneration generation) override;
  void deviceDidConnect(const SPPBridgeDeviceInfo& device) override;
  void deviceDidDisconnect(const SPPBridgeDeviceInfo& device) override;
  void bridgeStateChangedWithIsConnected(bool isConnected, std::optional<std::string> connectedDeviceAddress,
                                         SessionGeneration generation) override;
  void bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) override;
  void availableDevicesChanged(const SPPBridgeDeviceList& devices) override;
  void bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration generation) override;

 private:
  const std::shared_ptr<const platform::xpc::RemoteProxy> remote_;
};

}  // namespace earlink::bridge
