#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bridge_protocol/SPPBridgeHandlerSlots.h"
#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/runtime/Object.h"

namespace platform {
class TimerSource;
class WorkItem;
}  // namespace platform
namespace platform::runtime {
class Class;
}
namespace platform::xpc {
class Connection;
struct Error;
}  // namespace platform::xpc

namespace earlink::bridge {

class SPPBridgeXPCServiceProxy;

// The bridge as the host sees it inside its own process: the whole
// host-facing protocol family, forwarded over XPC to the relay service that
// holds the earbud link. It opens the service connection on the first call
// that needs it, starts the service's bridge once the host has called
// start(), pings the service every 15 s, reconnects after a lost connection
// with a growing delay, and kills and replaces a service that looks wedged,
// no more often than its restart spacing allows. Service events reach the
// host's handlers on the main queue only when they belong to the current
// connection and, where it matters, the current and open session.
//
// Concrete subclasses name their service with a static serviceName() and are
// made with create<T>(); the base class's own serviceName() stops the
// process. Every selector may be called from any thread.
class SPPBridgeXPCProxy : public platform::runtime::Object, public SPPBridgeLinkDropProtocol {
 public:
  static constexpr double kLivenessInterval = 15.0;
  static constexpr double kPingDeadline = 10.0;
  static constexpr double kInitialRespawnDelay = 1.0;
  static constexpr double kMaxRespawnDelay = 30.0;
  static constexpr double kInitialRestartSpacing = 60.0;
  static constexpr double kMaxRestartSpacing = 600.0;

  // The class property each concrete subclass hides with its own service
  // name. Reaching this one is a programming error.
  [[noreturn]] static std::string_view serviceName();

  // "SPPBridgeXPCProxy", adopting SPPBridgeLinkDropProtocol, with every
  // selector of the family and restartService. Its plain initialiser stops
  // the process: only subclasses name a service.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  // init(): the object of subclass T, for the service T::serviceName()
  // names, on T's runtime class. Opens no connection.
  template <class T>
  static std::shared_ptr<T> create() {
    static_assert(std::is_base_of_v<SPPBridgeXPCProxy, T>);
    std::string name(T::serviceName());
    return std::make_shared<T>(Key(), T::runtimeClass(), std::move(name));
  }

  // Lets go of the connection without killing the service, which ends by
  // itself when its connection does.
  ~SPPBridgeXPCProxy() override;

  const std::string& serviceBundleIdentifier() const { return serviceBundleIdentifier_; }

  // SPPBridgeProtocol
  bool isBridgeConnected() override;
  std::optional<std::string> connectedDeviceAddress() override;
  void start() override;
  void bridgeConnect(SPPBridgeConnectCompletion completion) override;
  void bridgeDisconnect(const std::string& reason) override;
  void bridgeSend(const SPPBridgeData& data) override;
  void bridgeClearPendingOutput() override;
  std::int64_t bridgePendingTxCount() override;
  SPPBridgeDeviceList bridgeAvailableDevices() override;
  void setDataReceivedHandler(SPPBridgeDataHandler handler) override;
  void setDisconnectedHandler(SPPBridgeReasonHandler handler) override;
  void setConnectedHandler(SPPBridgeEventHandler handler) override;
  void setOutputReadyHandler(SPPBridgeEventHandler handler) override;
  void setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) override;
  void setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) override;

  // SPPBridgeSessionProtocol
  void bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) override;
  void bridgeDisconnect(const std::string& reason, SessionGeneration generation) override;
  void setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) override;
  void setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) override;
  void setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) override;
  void setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) override;

  // SPPBridgePagingProtocol
  void bridgeConnectPagingIfNeeded(SessionGeneration generation, SPPBridgeConnectCompletion completion) override;

  // SPPBridgeLinkDropProtocol
  void bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) override;

  // Kills the service and reconnects, whatever the restart spacing says.
  void restartService();

  // The first reconnect delay, kInitialRespawnDelay unless a test sets a
  // shorter one, so that only the tests about that delay wait for it. Later
  // delays double from it up to kMaxRespawnDelay, and a start reply brings
  // them back to it.
  void setInitialRespawnDelayForTesting(double seconds);

 protected:
  // Only create<T>() can name it.
  class Key {
    Key() = default;
    friend class SPPBridgeXPCProxy;
  };

 public:
  SPPBridgeXPCProxy(Key, std::shared_ptr<platform::runtime::Class> cls, std::string serviceName);

 private:
  friend class SPPBridgeXPCProxyTestPeer;
  class EventReceiver;
  using ConnectionPtr = std::shared_ptr<platform::xpc::Connection>;
  enum class Marking { None, Connected, Disconnected };

  std::weak_ptr<SPPBridgeXPCProxy> weakSelf();

  // Connection management.
  ConnectionPtr connectionForCall();
  ConnectionPtr connectionLocked();
  std::shared_ptr<SPPBridgeXPCServiceProxy> remote(std::function<void(const platform::xpc::Error&)> errorHandler);
  void startLivenessProbeLocked(const ConnectionPtr& connection);
  void ping(const ConnectionPtr& connection);
  void connectionLost(const ConnectionPtr& connection, const char* how);
  void dropConnection(bool killingService, const ConnectionPtr& ifCurrent,
                      std::optional<SessionGeneration> generation);
  void respawn(double delay);
  void restartAutomaticallyIfAllowed(const std::string& reason, std::optional<SessionGeneration> generation,
                                     const ConnectionPtr& from);
  void resetRestartPolicyLocked();
  bool isCurrentLocked(const ConnectionPtr& connection) const;

  // Host-facing operations.
  void submitConnect(std::optional<SessionGeneration> generation, bool pagingAllowed,
                     SPPBridgeConnectCompletion completion);
  bool closeSession(SessionGeneration generation);
  void disconnect(const std::string& reason, SessionGeneration generation, bool droppingLink);

  // Service events, from the connection's queue.
  void serviceDidReceiveData(const SPPBridgeData& data, SessionGeneration generation, const ConnectionPtr& from);
  void serviceDidDisconnect(const std::string& reason, SessionGeneration generation, const ConnectionPtr& from);
  void serviceDidConnect(SessionGeneration generation, const ConnectionPtr& from);
  void serviceOutputReady(SessionGeneration generation, const ConnectionPtr& from);
  void serviceDeviceDidConnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from);
  void serviceDeviceDidDisconnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from);
  void serviceStateChanged(bool isConnected, std::optional<std::string> address, SessionGeneration generation,
                           const ConnectionPtr& from);
  void servicePendingTxCountChanged(std::int64_t count, SendSequence sendsSeen, const ConnectionPtr& from);
  void serviceAvailableDevicesChanged(SPPBridgeDeviceList devices, const ConnectionPtr& from);
  void serviceSuspectsWedge(const std::string& reason, SessionGeneration generation, const ConnectionPtr& from);

  // Reads a handler from the current connection's point of view: empty when
  // `from` is not the current connection or no handler is set.
  template <class Handler>
  Handler handlerFrom(const ConnectionPtr& from, Handler (SPPBridgeHandlerSlots::*read)() const);
  // The delivery gate on the main queue, then the host's block.
  void deliverOnMain(const ConnectionPtr& from, std::optional<SessionGeneration> generation, bool requireOpen,
                     Marking marking, std::function<void()> deliver);

  const std::string serviceBundleIdentifier_;

  // Guards every field below. Never held while a host block runs.
  mutable std::mutex lock_;
  ConnectionPtr connection_;
  std::shared_ptr<SPPBridgeXPCServiceProxy> remoteProxy_;
  bool started_ = false;
  bool needsStart_ = false;
  SessionGeneration sessionGeneration_ = 0;
  bool sessionClosed_ = false;
  std::optional<SessionGeneration> disconnectedGeneration_;
  bool mirroredIsConnected_ = false;
  std::optional<std::string> mirroredDeviceAddress_;
  std::optional<std::string> lastConnectedDeviceAddress_;
  bool deliveredConnected_ = false;
  std::int64_t mirroredPendingTxCount_ = 0;
  SendSequence sendsSeen_ = 0;
  SendSequence sendSequence_ = 0;
  SPPBridgeDeviceList mirroredAvailableDevices_;
  std::shared_ptr<platform::TimerSource> livenessTimer_;
  // The host's blocks; a leaf lock of their own, taken under lock_ at most.
  SPPBridgeHandlerSlots handlers_;
  bool respawnScheduled_ = false;
  double initialRespawnDelay_ = kInitialRespawnDelay;
  double respawnDelay_ = kInitialRespawnDelay;
  std::shared_ptr<platform::WorkItem> deferredAutomaticRestart_;
  // Wall-clock dates: the spacing is about how often the service is killed,
  // not about how long this machine has been up.
  double nextAutomaticRestartAllowedAt_;
  double automaticRestartSpacing_ = kInitialRestartSpacing;
};

}  // namespace earlink::bridge
