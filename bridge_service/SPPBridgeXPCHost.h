#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/runtime/Object.h"

namespace platform {
class Timer;
}
namespace platform::runtime {
class Class;
}

namespace earlink::bridge {

class MacSPPBridge;
class SPPBridgeWedgeDetector;

// The object the relay service exports on its one XPC connection. It owns
// the bridge and the wedge detector, turns every service message into a
// bridge call and every bridge notification into client events, adding what
// the client needs to mirror the bridge: state pushes, device-list pushes
// and the highest send sequence seen. Each connect is guarded by a watchdog
// so that the client always gets exactly one reply.
//
// Messages arrive on the connection's queue. The start and ping bodies, the
// connect watchdogs and completions, the refresh timer, the detector and
// every bridge notification run on the main queue, except the bridge's
// wedge event, which is forwarded from its I/O thread.
class SPPBridgeXPCHost final : public platform::runtime::Object, public SPPBridgeXPCServiceProtocol {
 public:
  static constexpr double kConnectWatchdog = 15.0;
  static constexpr double kDeviceRefreshInterval = 30.0;

  // The designated initialiser; the runtime class has no plain one.
  static std::shared_ptr<SPPBridgeXPCHost> make(std::shared_ptr<SPPBridgeXPCClientProtocol> client);
  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class SPPBridgeXPCHost;
  };
  SPPBridgeXPCHost(Key, std::shared_ptr<SPPBridgeXPCClientProtocol> client);
  // Invalidates the refresh timer.
  ~SPPBridgeXPCHost() override;

  // "SPPBridgeXPCHost", adopting "SPPBridgeXPCServiceProtocol".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  // SPPBridgeXPCServiceProtocol
  void startWithReply(SPPBridgeXPCReply reply) override;
  void pingWithReply(SPPBridgeXPCReply reply) override;
  void connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) override;
  void connectPagingIfNeededWithGeneration(SessionGeneration generation, std::optional<std::string> lastDeviceAddress,
                                           SPPBridgeXPCConnectReply reply) override;
  void disconnectWithReason(const std::string& reason, SessionGeneration generation) override;
  void disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) override;
  void send(const SPPBridgeData& data, SendSequence sequence) override;
  void clearPendingOutput() override;

  const std::shared_ptr<MacSPPBridge>& bridge() const { return bridge_; }
  const std::shared_ptr<SPPBridgeWedgeDetector>& wedgeDetector() const { return wedgeDetector_; }
  SendSequence sendsSeen() const;
  // Main thread.
  const SPPBridgeDeviceList& lastPushedDevices() const { return lastPushedDevices_; }

 private:
  using BridgeConnectCall = std::function<void(SPPBridgeConnectCompletion completion)>;

  void wire();
  std::weak_ptr<SPPBridgeXPCHost> weakSelf();

  void runStartSteps();
  void guardedConnect(SessionGeneration generation, double timeout, SPPBridgeXPCConnectReply reply,
                      const BridgeConnectCall& bridgeConnect);
  void pushDeviceList();
  void storeAndSend(SPPBridgeDeviceList devices);
  void markDeviceDisconnected(const SPPBridgeDeviceInfo& device);
  void reportPendingCount();

  const std::shared_ptr<MacSPPBridge> bridge_;
  const std::shared_ptr<SPPBridgeXPCClientProtocol> client_;
  const std::shared_ptr<SPPBridgeWedgeDetector> wedgeDetector_;
  // Main thread only.
  bool started_ = false;
  std::shared_ptr<platform::Timer> deviceRefreshTimer_;
  SPPBridgeDeviceList lastPushedDevices_;
  // Always taken before the bridge's accounting lock, never after it.
  mutable std::mutex sendsSeenLock_;
  SendSequence sendsSeen_ = 0;
};

}  // namespace earlink::bridge
