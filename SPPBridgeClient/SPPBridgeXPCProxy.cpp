#include "SPPBridgeClient/SPPBridgeXPCProxy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "bridge_protocol/SPPBridgeRuntimeProtocols.h"
#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "bridge_protocol/SingleUseFlag.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/runtime/Runtime.h"
#include "platform/xpc/Connection.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
namespace xpc = platform::xpc;

namespace {

constexpr double kDistantPast = -platform::kDistantFuture;
constexpr int kSignalKill = 9;

[[noreturn]] void trap(std::string_view message) {
  platform::nslog("SPPBridgeClient/SPPBridgeXPCProxy: Fatal error: {}", message);
  platform::log::flush();
  std::abort();
}

// Host blocks always run on the main queue, never inside the host's call.
void onMain(std::function<void()> block) { platform::Queue::main()->async(std::move(block)); }

void complete(const SPPBridgeConnectCompletion& completion, bool ok, std::optional<std::string> reason) {
  if (!completion) return;
  onMain([completion, ok, reason = std::move(reason)] { completion(ok, reason); });
}

}  // namespace

// The connection's exported object: hands each service event to the proxy
// together with the connection it came through, so that the proxy can drop
// what an older connection says. Holds both weakly; one per connection.
class SPPBridgeXPCProxy::EventReceiver final : public rt::Object, public SPPBridgeXPCClientProtocol {
 public:
  static const std::shared_ptr<rt::Class>& runtimeClass() {
    static const std::shared_ptr<rt::Class> cls = [] {
      registerSPPBridgeRuntimeProtocols();
      return rt::registerClass({
          .name = "SPPBridgeXPCProxy.EventReceiver",
          .superclass = rt::rootClass(),
          .protocols = {std::string(kSPPBridgeXPCClientProtocolName)},
          .methods = {},
          // Only made for a connection.
          .init = {},
      });
    }();
    return cls;
  }

  EventReceiver(std::weak_ptr<SPPBridgeXPCProxy> proxy, std::weak_ptr<xpc::Connection> connection)
      : Object(runtimeClass()), proxy_(std::move(proxy)), connection_(std::move(connection)) {}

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
      p.serviceStateChanged(isConnected, std::move(address), generation, c);
    });
  }
  void bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) override {
    forward([&](SPPBridgeXPCProxy& p, const ConnectionPtr& c) {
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
    auto proxy = proxy_.lock();
    auto connection = connection_.lock();
    if (!proxy || !connection) return;
    call(*proxy, connection);
  }

  const std::weak_ptr<SPPBridgeXPCProxy> proxy_;
  const std::weak_ptr<xpc::Connection> connection_;
};

// --- creation ----------------------------------------------------------------

std::string_view SPPBridgeXPCProxy::serviceName() { trap("SPPBridgeXPCProxy subclasses must override serviceName"); }

const std::shared_ptr<rt::Class>& SPPBridgeXPCProxy::runtimeClass() {
  using Self = SPPBridgeXPCProxy;
  static const std::shared_ptr<rt::Class> cls = [] {
    registerSPPBridgeRuntimeProtocols();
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
                   s.bridgeConnectPagingIfNeeded(g, std::move(completion));
                 }),
                 "v32@0:8Q16@?24"},
                {"bridgeDisconnectDroppingLinkWithReason:generation:",
                 rt::implementationWithBlock([](Self& s, const std::string& reason, SessionGeneration g) {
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

SPPBridgeXPCProxy::SPPBridgeXPCProxy(Key, std::shared_ptr<rt::Class> cls, std::string serviceName)
    : Object(std::move(cls)),
      serviceBundleIdentifier_(std::move(serviceName)),
      nextAutomaticRestartAllowedAt_(kDistantPast) {}

SPPBridgeXPCProxy::~SPPBridgeXPCProxy() {
  // Nothing else can hold the lock: whoever could holds no reference any more.
  if (livenessTimer_) livenessTimer_->cancel();
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  if (connection_) connection_->invalidate();
}

std::weak_ptr<SPPBridgeXPCProxy> SPPBridgeXPCProxy::weakSelf() {
  return std::static_pointer_cast<SPPBridgeXPCProxy>(shared_from_this());
}

// --- connection management -----------------------------------------------------

bool SPPBridgeXPCProxy::isCurrentLocked(const ConnectionPtr& connection) const {
  return connection && connection == connection_;
}

SPPBridgeXPCProxy::ConnectionPtr SPPBridgeXPCProxy::connectionForCall() {
  ConnectionPtr connection;
  bool sendStart = false;
  {
    std::lock_guard guard(lock_);
    connection = connectionLocked();
    if (connection && started_ && needsStart_) {
      needsStart_ = false;
      sendStart = true;
    } else if (connection && !started_) {
      needsStart_ = false;
    }
  }
  if (!sendStart) return connection;

  auto remote = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler([](const xpc::Error& e) {
    platform::nslog("[SPPBridgeXPCProxy] start did not reach the bridge service: {}", e.description);
  }));
  if (remote) {
    std::weak_ptr<xpc::Connection> sentOn = connection;
    remote->startWithReply([weak = weakSelf(), sentOn] {
      auto self = weak.lock();
      if (!self) return;
      auto c = sentOn.lock();
      const int pid = c ? c->processIdentifier() : 0;
      {
        std::lock_guard guard(self->lock_);
        self->respawnDelay_ = kInitialRespawnDelay;
      }
      platform::nslog("[SPPBridgeXPCProxy] bridge service started (pid {})", pid);
    });
  }
  return connection;
}

SPPBridgeXPCProxy::ConnectionPtr SPPBridgeXPCProxy::connectionLocked() {
  if (connection_) return connection_;
  if (respawnScheduled_) return nullptr;

  auto connection = xpc::Connection::makeWithServiceName(serviceBundleIdentifier_);
  std::weak_ptr<xpc::Connection> weakConnection = connection;
  auto weak = weakSelf();
  connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
  connection->setExportedInterface(sppBridgeXPCClientInterface());
  connection->setExportedObject(
      std::make_shared<SPPBridgeXPCClientDispatcher>(std::make_shared<EventReceiver>(weak, weakConnection)));
  connection->setInterruptionHandler([weak, weakConnection] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->connectionLost(c, "interrupted");
  });
  connection->setInvalidationHandler([weak, weakConnection] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->connectionLost(c, "invalidated");
  });
  connection->resume();
  connection_ = connection;
  remoteProxy_ = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler(
      [](const xpc::Error& e) { platform::nslog("[SPPBridgeXPCProxy] XPC call failed: {}", e.description); }));
  startLivenessProbeLocked(connection);
  platform::nslog("[SPPBridgeXPCProxy] opened a connection to {}", serviceBundleIdentifier_);
  return connection;
}

std::shared_ptr<SPPBridgeXPCServiceProxy> SPPBridgeXPCProxy::remote(
    std::function<void(const xpc::Error&)> errorHandler) {
  ConnectionPtr connection = connectionForCall();
  if (!connection) return nullptr;
  return SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler(std::move(errorHandler)));
}

void SPPBridgeXPCProxy::startLivenessProbeLocked(const ConnectionPtr& connection) {
  if (livenessTimer_) livenessTimer_->cancel();
  auto timer = platform::TimerSource::make(platform::Queue::main());
  timer->schedule(kLivenessInterval, kLivenessInterval);
  timer->setEventHandler([weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(connection)] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (self && c) self->ping(c);
  });
  timer->resume();
  livenessTimer_ = std::move(timer);
}

void SPPBridgeXPCProxy::ping(const ConnectionPtr& connection) {
  {
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(connection)) return;
  }
  auto answered = std::make_shared<SingleUseFlag>();
  std::weak_ptr<xpc::Connection> weakConnection = connection;
  auto deadline = platform::WorkItem::make([weak = weakSelf(), weakConnection, answered] {
    auto self = weak.lock();
    auto c = weakConnection.lock();
    if (!self || !c || !answered->claim()) return;
    {
      std::lock_guard guard(self->lock_);
      if (!self->isCurrentLocked(c)) return;
    }
    self->restartAutomaticallyIfAllowed("the service did not answer a ping", std::nullopt, c);
  });
  platform::Queue::main()->asyncAfter(kPingDeadline, deadline);

  // A failed ping is not a missed one: the connection's own handlers deal
  // with a broken connection.
  auto settle = [answered, deadline] {
    if (answered->claim()) deadline->cancel();
  };
  auto remote = SPPBridgeXPCServiceProxy::make(
      connection->remoteObjectProxyWithErrorHandler([settle](const xpc::Error&) { settle(); }));
  if (remote) remote->pingWithReply(settle);
}

void SPPBridgeXPCProxy::connectionLost(const ConnectionPtr& connection, const char* how) {
  {
    std::lock_guard guard(lock_);
    if (!isCurrentLocked(connection)) return;
  }
  platform::nslog("[SPPBridgeXPCProxy] bridge service connection {}", how);
  dropConnection(false, connection, std::nullopt);
}

void SPPBridgeXPCProxy::dropConnection(bool killingService, const ConnectionPtr& ifCurrent,
                                       std::optional<SessionGeneration> generation) {
  ConnectionPtr taken;
  bool hadDeliveredConnected = false;
  SessionGeneration droppedGeneration = 0;
  std::optional<double> respawnAfter;
  {
    std::lock_guard guard(lock_);
    if (ifCurrent && ifCurrent != connection_) return;
    if (generation && *generation != sessionGeneration_) return;
    taken = std::exchange(connection_, nullptr);
    remoteProxy_.reset();
    if (livenessTimer_) livenessTimer_->cancel();
    livenessTimer_.reset();
    if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
    deferredAutomaticRestart_.reset();

    hadDeliveredConnected = deliveredConnected_;
    droppedGeneration = sessionGeneration_;
    deliveredConnected_ = false;
    mirroredIsConnected_ = false;
    mirroredDeviceAddress_.reset();
    mirroredPendingTxCount_ = 0;
    sendsSeen_ = 0;
    sendSequence_ = 0;
    mirroredAvailableDevices_.clear();

    needsStart_ = started_;
    if (started_ && !respawnScheduled_) {
      respawnScheduled_ = true;
      respawnAfter = respawnDelay_;
      respawnDelay_ = std::min(kMaxRespawnDelay, 2 * respawnDelay_);
    }
  }

  if (taken) {
    const int pid = taken->processIdentifier();
    // Signal first: once the connection is invalidated the service exits on
    // its own and its identifier may be handed to an unrelated process.
    if (killingService && pid > 0) {
      const int error = platform::process::kill(pid, kSignalKill);
      if (error != 0 && error != ESRCH) {
        platform::nslog("[SPPBridgeXPCProxy] WARNING: could not terminate helper {}: {}; forced recovery may fail",
                        pid, std::generic_category().message(error));
      }
    }
    taken->invalidate();
  }

  if (hadDeliveredConnected) {
    SPPBridgeSessionReasonHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = handlers_.disconnectedHandler();
    }
    if (handler) {
      onMain([weak = weakSelf(), handler, droppedGeneration] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard guard(self->lock_);
          if (self->sessionGeneration_ != droppedGeneration) return;
        }
        handler(std::string(SPPBridgeDisconnectReason::serviceRestarted), droppedGeneration);
      });
    }
  }

  if (respawnAfter) respawn(*respawnAfter);
}

void SPPBridgeXPCProxy::respawn(double delay) {
  platform::Queue::main()->asyncAfter(delay, [weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->lock_);
      self->respawnScheduled_ = false;
    }
    self->connectionForCall();
  });
}

void SPPBridgeXPCProxy::restartService() {
  platform::nslog("[SPPBridgeXPCProxy] restarting the bridge service");
  dropConnection(true, nullptr, std::nullopt);
}

void SPPBridgeXPCProxy::restartAutomaticallyIfAllowed(const std::string& reason,
                                                      std::optional<SessionGeneration> generation,
                                                      const ConnectionPtr& from) {
  std::unique_lock guard(lock_);
  if (!isCurrentLocked(from)) return;
  if (generation && !(*generation == sessionGeneration_ && !sessionClosed_)) return;

  const double now = platform::wallNow();
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  deferredAutomaticRestart_.reset();

  if (now >= nextAutomaticRestartAllowedAt_) {
    nextAutomaticRestartAllowedAt_ = now + automaticRestartSpacing_;
    automaticRestartSpacing_ = std::min(kMaxRestartSpacing, 2 * automaticRestartSpacing_);
    guard.unlock();
    platform::nslog("[SPPBridgeXPCProxy] wedge suspected ({}) — restarting the bridge service", reason);
    dropConnection(true, from, generation);
    return;
  }

  const double wait = nextAutomaticRestartAllowedAt_ - now;
  auto item = platform::WorkItem::make(
      [weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(from), reason, generation] {
        auto self = weak.lock();
        auto c = weakConnection.lock();
        if (self && c) self->restartAutomaticallyIfAllowed(reason, generation, c);
      });
  deferredAutomaticRestart_ = item;
  guard.unlock();
  platform::nslog("[SPPBridgeXPCProxy] wedge suspected ({}) but a restart ran recently — retrying in {:.0f} s", reason,
                  wait);
  platform::Queue::main()->asyncAfter(wait, item);
}

void SPPBridgeXPCProxy::resetRestartPolicyLocked() {
  automaticRestartSpacing_ = kInitialRestartSpacing;
  nextAutomaticRestartAllowedAt_ = kDistantPast;
  if (deferredAutomaticRestart_) deferredAutomaticRestart_->cancel();
  deferredAutomaticRestart_.reset();
}

// --- host-facing operations ------------------------------------------------------

bool SPPBridgeXPCProxy::isBridgeConnected() {
  std::lock_guard guard(lock_);
  return mirroredIsConnected_;
}

std::optional<std::string> SPPBridgeXPCProxy::connectedDeviceAddress() {
  std::lock_guard guard(lock_);
  return mirroredDeviceAddress_;
}

void SPPBridgeXPCProxy::start() {
  {
    std::lock_guard guard(lock_);
    if (started_) return;
    started_ = true;
    needsStart_ = true;
  }
  connectionForCall();
}

void SPPBridgeXPCProxy::bridgeConnect(SPPBridgeConnectCompletion completion) {
  submitConnect(std::nullopt, false, std::move(completion));
}

void SPPBridgeXPCProxy::bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) {
  submitConnect(generation, false, std::move(completion));
}

void SPPBridgeXPCProxy::bridgeConnectPagingIfNeeded(SessionGeneration generation,
                                                    SPPBridgeConnectCompletion completion) {
  submitConnect(generation, true, std::move(completion));
}

void SPPBridgeXPCProxy::submitConnect(std::optional<SessionGeneration> requested, bool pagingAllowed,
                                      SPPBridgeConnectCompletion completion) {
  SessionGeneration generation = 0;
  {
    std::lock_guard guard(lock_);
    const SessionGeneration current = sessionGeneration_;
    generation = requested.value_or(current + 1);
    // A closed session's generation is spent: connecting it again would
    // open a channel whose connected event the gate then drops, so the host
    // would hear success and never see the connection.
    if (generation < current || (generation == current && sessionClosed_)) {
      complete(completion, false, std::string(SPPBridgeConnectFailure::staleGeneration));
      return;
    }
    if (generation > current) {
      sessionGeneration_ = generation;
      sessionClosed_ = false;
      mirroredIsConnected_ = false;
      mirroredDeviceAddress_.reset();
      deliveredConnected_ = false;
    }
  }

  auto answered = std::make_shared<SingleUseFlag>();
  auto remote = this->remote([answered, completion](const xpc::Error& e) {
    if (!answered->claim()) return;
    platform::nslog("[SPPBridgeXPCProxy] connect failed to reach the bridge service: {}", e.description);
    complete(completion, false, std::string(SPPBridgeConnectFailure::serviceUnavailable));
  });
  if (!remote) {
    complete(completion, false, std::string(SPPBridgeConnectFailure::serviceUnavailable));
    return;
  }

  // The mirrors are left alone: the service's state event, sent before the
  // reply, has already set them.
  auto reply = [answered, completion](bool ok, std::optional<std::string> reason) {
    if (answered->claim()) complete(completion, ok, std::move(reason));
  };
  if (pagingAllowed) {
    std::optional<std::string> lastAddress;
    {
      std::lock_guard guard(lock_);
      lastAddress = lastConnectedDeviceAddress_;
    }
    remote->connectPagingIfNeededWithGeneration(generation, std::move(lastAddress), std::move(reply));
  } else {
    remote->connectWithGeneration(generation, std::move(reply));
  }
}

bool SPPBridgeXPCProxy::closeSession(SessionGeneration generation) {
  std::lock_guard guard(lock_);
  if (generation != sessionGeneration_) return false;
  sessionClosed_ = true;
  mirroredIsConnected_ = false;
  mirroredDeviceAddress_.reset();
  return true;
}

void SPPBridgeXPCProxy::disconnect(const std::string& reason, SessionGeneration generation, bool droppingLink) {
  // Nothing goes out for a generation that is not current.
  if (!closeSession(generation)) return;
  connectionForCall();
  std::shared_ptr<SPPBridgeXPCServiceProxy> remote;
  {
    std::lock_guard guard(lock_);
    remote = remoteProxy_;
  }
  if (!remote) return;
  if (droppingLink) {
    remote->disconnectDroppingLinkWithReason(reason, generation);
  } else {
    remote->disconnectWithReason(reason, generation);
  }
}

void SPPBridgeXPCProxy::bridgeDisconnect(const std::string& reason) {
  SessionGeneration generation = 0;
  {
    std::lock_guard guard(lock_);
    generation = sessionGeneration_;
  }
  disconnect(reason, generation, false);
}

void SPPBridgeXPCProxy::bridgeDisconnect(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, generation, false);
}

void SPPBridgeXPCProxy::bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) {
  disconnect(reason, generation, true);
}

void SPPBridgeXPCProxy::bridgeSend(const SPPBridgeData& data) {
  connectionForCall();
  // Sent under the lock, so that concurrent sends leave in sequence order.
  std::lock_guard guard(lock_);
  if (!remoteProxy_) return;
  ++sendSequence_;
  remoteProxy_->send(data, sendSequence_);
}

void SPPBridgeXPCProxy::bridgeClearPendingOutput() {
  connectionForCall();
  std::shared_ptr<SPPBridgeXPCServiceProxy> remote;
  {
    std::lock_guard guard(lock_);
    remote = remoteProxy_;
  }
  if (remote) remote->clearPendingOutput();
}

std::int64_t SPPBridgeXPCProxy::bridgePendingTxCount() {
  std::lock_guard guard(lock_);
  return SPPBridgeSendAccounting::hostPendingCount(sendSequence_, sendsSeen_, mirroredPendingTxCount_);
}

SPPBridgeDeviceList SPPBridgeXPCProxy::bridgeAvailableDevices() {
  connectionForCall();
  std::lock_guard guard(lock_);
  return mirroredAvailableDevices_;
}

void SPPBridgeXPCProxy::setDataReceivedHandler(SPPBridgeDataHandler handler) {
  handlers_.setDataReceivedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDisconnectedHandler(SPPBridgeReasonHandler handler) {
  handlers_.setDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setConnectedHandler(SPPBridgeEventHandler handler) {
  handlers_.setConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setOutputReadyHandler(SPPBridgeEventHandler handler) {
  handlers_.setOutputReadyHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) {
  handlers_.setDeviceConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) {
  handlers_.setDeviceDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) {
  handlers_.setSessionDataReceivedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) {
  handlers_.setSessionDisconnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) {
  handlers_.setSessionConnectedHandler(std::move(handler));
}
void SPPBridgeXPCProxy::setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) {
  handlers_.setSessionOutputReadyHandler(std::move(handler));
}

// --- service events --------------------------------------------------------------

template <class Handler>
Handler SPPBridgeXPCProxy::handlerFrom(const ConnectionPtr& from, Handler (SPPBridgeHandlerSlots::*read)() const) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from)) return {};
  return (handlers_.*read)();
}

void SPPBridgeXPCProxy::deliverOnMain(const ConnectionPtr& from, std::optional<SessionGeneration> generation,
                                      bool requireOpen, Marking marking, std::function<void()> deliver) {
  onMain([weak = weakSelf(), weakConnection = std::weak_ptr<xpc::Connection>(from), generation, requireOpen, marking,
          deliver = std::move(deliver)] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->lock_);
      if (!self->isCurrentLocked(weakConnection.lock())) return;
      if (generation && *generation != self->sessionGeneration_) return;
      if (requireOpen && self->sessionClosed_) return;
      if (marking == Marking::Connected) {
        if (self->deliveredConnected_) return;
        self->deliveredConnected_ = true;
      } else if (marking == Marking::Disconnected) {
        if (generation) {
          if (self->disconnectedGeneration_ == generation) return;
          self->disconnectedGeneration_ = generation;
          self->sessionClosed_ = true;
        }
        self->deliveredConnected_ = false;
      }
    }
    deliver();
  });
}

void SPPBridgeXPCProxy::serviceDidReceiveData(const SPPBridgeData& data, SessionGeneration generation,
                                              const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::dataReceivedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, false, Marking::None, [handler, data, generation] { handler(data, generation); });
}

void SPPBridgeXPCProxy::serviceDidDisconnect(const std::string& reason, SessionGeneration generation,
                                             const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::disconnectedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, false, Marking::Disconnected,
                [handler, reason, generation] { handler(reason, generation); });
}

void SPPBridgeXPCProxy::serviceDidConnect(SessionGeneration generation, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::connectedHandler);
  if (!handler) return;
  deliverOnMain(from, generation, true, Marking::Connected, [handler, generation] { handler(generation); });
}

void SPPBridgeXPCProxy::serviceOutputReady(SessionGeneration generation, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::outputReadyHandler);
  if (!handler) return;
  deliverOnMain(from, generation, true, Marking::None, [handler, generation] { handler(generation); });
}

void SPPBridgeXPCProxy::serviceDeviceDidConnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::deviceConnectedHandler);
  if (!handler) return;
  deliverOnMain(from, std::nullopt, false, Marking::None, [handler, device] { handler(device); });
}

void SPPBridgeXPCProxy::serviceDeviceDidDisconnect(const SPPBridgeDeviceInfo& device, const ConnectionPtr& from) {
  auto handler = handlerFrom(from, &SPPBridgeHandlerSlots::deviceDisconnectedHandler);
  if (!handler) return;
  deliverOnMain(from, std::nullopt, false, Marking::None, [handler, device] { handler(device); });
}

void SPPBridgeXPCProxy::serviceStateChanged(bool isConnected, std::optional<std::string> address,
                                            SessionGeneration generation, const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from) || generation != sessionGeneration_) return;
  if (isConnected && sessionClosed_) return;
  mirroredIsConnected_ = isConnected;
  if (address) lastConnectedDeviceAddress_ = address;
  mirroredDeviceAddress_ = std::move(address);
  if (isConnected) resetRestartPolicyLocked();
}

void SPPBridgeXPCProxy::servicePendingTxCountChanged(std::int64_t count, SendSequence sendsSeen,
                                                     const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from)) return;
  if (!SPPBridgeSendAccounting::acceptsPendingReport(sendsSeen_, sendsSeen)) return;
  mirroredPendingTxCount_ = count;
  sendsSeen_ = sendsSeen;
}

void SPPBridgeXPCProxy::serviceAvailableDevicesChanged(SPPBridgeDeviceList devices, const ConnectionPtr& from) {
  std::lock_guard guard(lock_);
  if (!isCurrentLocked(from)) return;
  mirroredAvailableDevices_ = std::move(devices);
}

void SPPBridgeXPCProxy::serviceSuspectsWedge(const std::string& reason, SessionGeneration generation,
                                             const ConnectionPtr& from) {
  // Generation 0: the service's own finding, about no session in particular.
  std::optional<SessionGeneration> session;
  if (generation != 0) session = generation;
  restartAutomaticallyIfAllowed(reason, session, from);
}

}  // namespace earlink::bridge
