/*
 * Implements the exported service object. make() builds the bridge and a wedge detector whose
 * reports go straight to the client, then wire() installs bridge handlers that turn each bridge
 * event into client calls. startWithReply runs the start steps once on the main queue. After that,
 * a 30-second timer and every connect, connect completion and device event re-push the device list
 * through storeAndSend, which keeps lastPushedDevices_ as the base that markDeviceDisconnected
 * edits. Each connect goes through guardedConnect, where a shared single-use flag lets either the
 * watchdog or the bridge completion answer, but never both. sendsSeenLock_ ties the client's send
 * sequence to the bridge's pending count.
 */
#include "bridge_service/SPPBridgeXPCHost.h"

#include <utility>

#include <fmt/format.h>

#include "bridge_service/MacSPPBridge.h"
#include "bridge_service/SPPBridgeWedgeDetector.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;

namespace {

// Registered as a protocol inheriting NSObject and then listed as adopted by the host class, so it
// must exist before the class names it.
constexpr std::string_view kServiceProtocolName = "SPPBridgeXPCServiceProtocol";

}  // namespace

const std::shared_ptr<rt::Class>& SPPBridgeXPCHost::runtimeClass() {
  // The function-local static registers the protocol and class once, on the first call, and every
  // later call returns the same class object.
  static const std::shared_ptr<rt::Class> cls = [] {
    rt::registerProtocol(std::string(kServiceProtocolName), {"NSObject"});
    return rt::registerClass({
        .name = "SPPBridgeXPCHost",
        .superclass = rt::rootClass(),
        .protocols = {std::string(kServiceProtocolName)},
        .methods = {},
        // Only init(client:) makes a host.
        .init = {},
    });
  }();
  return cls;
}

// wire() needs shared_from_this, which works only once a shared_ptr owns the host, so it cannot
// run in the constructor; make() therefore constructs first, then wires.
std::shared_ptr<SPPBridgeXPCHost> SPPBridgeXPCHost::make(std::shared_ptr<SPPBridgeXPCClientProtocol> client) {
  auto host = std::make_shared<SPPBridgeXPCHost>(Key(), std::move(client));
  host->wire();
  return host;
}

SPPBridgeXPCHost::SPPBridgeXPCHost(Key, std::shared_ptr<SPPBridgeXPCClientProtocol> client)
    : Object(runtimeClass()),
      bridge_(MacSPPBridge::make()),
      client_(std::move(client)),
      wedgeDetector_(SPPBridgeWedgeDetector::make(bridge_, [client = client_](const std::string& reason) {
        client->bridgeSuspectsWedgeWithReason(reason, 0);
      })) {}

SPPBridgeXPCHost::~SPPBridgeXPCHost() {
  // The refresh timer exists only once the start steps have run, hence the null check.
  if (deviceRefreshTimer_) deviceRefreshTimer_->invalidate();
}

std::weak_ptr<SPPBridgeXPCHost> SPPBridgeXPCHost::weakSelf() {
  // shared_from_this yields a base-typed pointer, so it is cast down to the host; handing out a
  // weak pointer keeps closures from holding the host alive.
  return std::static_pointer_cast<SPPBridgeXPCHost>(shared_from_this());
}

// Closures hold the client strongly and the host weakly; what needs the
// host's own state is skipped once it is gone.
void SPPBridgeXPCHost::wire() {
  const std::weak_ptr<SPPBridgeXPCHost> weak = weakSelf();
  const std::shared_ptr<SPPBridgeXPCClientProtocol> client = client_;

  // The detector scans with its own device list; routing it through storeAndSend keeps
  // lastPushedDevices_ in step with what the client was sent.
  wedgeDetector_->setOnScan([weak, client](const SPPBridgeDeviceList& devices) {
    if (auto self = weak.lock()) self->storeAndSend(devices);
  });

  bridge_->setSessionDataReceivedHandler([client](const SPPBridgeData& data, SessionGeneration generation) {
    client->bridgeDidReceiveData(data, generation);
  });

  bridge_->setSessionDisconnectedHandler([weak, client](const std::string& reason, SessionGeneration generation) {
    // The client hears the state first, then (unless the earbuds left) a fresh list, then the
    // reason, so it sees not-connected before it handles the disconnect.
    client->bridgeStateChangedWithIsConnected(false, std::nullopt, generation);
    // The earbuds went away: the list is already known to be stale and the
    // device-disconnected event brings the corrected one.
    if (reason != SPPBridgeDisconnectReason::deviceDisconnected) {
      if (auto self = weak.lock()) self->pushDeviceList();
    }
    client->bridgeDidDisconnectWithReason(reason, generation);
  });

  bridge_->setSessionConnectedHandler([weak, client](SessionGeneration generation) {
    auto self = weak.lock();
    // Without the host the address cannot be read, so none of the connect events are sent.
    if (!self) return;
    const std::optional<std::string> address = self->bridge_->connectedDeviceAddress();
    client->bridgeStateChangedWithIsConnected(true, address, generation);
    self->pushDeviceList();
    client->bridgeDidConnectWithGeneration(generation);
    // A channel is open again, so mismatches the detector counted while none was are cleared.
    self->wedgeDetector_->setMismatchCount(0);
  });

  bridge_->setSessionOutputReadyHandler(
      [client](SessionGeneration generation) { client->bridgeOutputReadyWithGeneration(generation); });

  bridge_->setDeviceConnectedHandler([weak, client](const SPPBridgeDeviceInfo& device) {
    // The list is pushed before the client hears of the device, so its handler already sees the
    // device listed.
    if (auto self = weak.lock()) self->pushDeviceList();
    client->deviceDidConnect(device);
  });

  bridge_->setDeviceDisconnectedHandler([weak, client](const SPPBridgeDeviceInfo& device) {
    // The list is edited from the last push rather than asked for anew; see
    // markDeviceDisconnected.
    if (auto self = weak.lock()) self->markDeviceDisconnected(device);
    client->deviceDidDisconnect(device);
  });

  // Raised on the bridge's I/O thread and forwarded from there.
  bridge_->setWedgeSuspectedHandler([client](const std::string& reason, SessionGeneration generation) {
    client->bridgeSuspectsWedgeWithReason(reason, generation);
  });

  bridge_->setPendingCountChangedHandler([weak] {
    // reportPendingCount pairs the count with sendsSeen under one lock.
    if (auto self = weak.lock()) self->reportPendingCount();
  });
}

void SPPBridgeXPCHost::startWithReply(SPPBridgeXPCReply reply) {
  // Start work hops to the main queue, where started_ lives, so a repeated start only replies; the
  // reply is sent even when the host is gone or already started.
  platform::Queue::main()->async([weak = weakSelf(), reply = std::move(reply)] {
    if (auto self = weak.lock(); self && !self->started_) {
      self->started_ = true;
      self->runStartSteps();
    }
    if (reply) reply();
  });
}

void SPPBridgeXPCHost::runStartSteps() {
  // The bridge's own start marks it started and registers for device
  // notifications on its I/O thread, once.
  bridge_->start();
  // The detector starts after the bridge, and the list push that follows gives the client a list
  // at once rather than at the first timer tick.
  wedgeDetector_->start();
  pushDeviceList();

  // The first tick is one interval away, e.g. uptime 100 gives 130, then every 30 s; the push just
  // above covers the start.
  deviceRefreshTimer_ = platform::Timer::make(platform::uptime() + kDeviceRefreshInterval, kDeviceRefreshInterval,
                                              [weak = weakSelf()] {
                                                if (auto self = weak.lock()) self->pushDeviceList();
                                              });
  platform::RunLoop::main()->addTimer(deviceRefreshTimer_, platform::RunLoopMode::Default);
}

void SPPBridgeXPCHost::pingWithReply(SPPBridgeXPCReply reply) {
  // The reply is sent from the main queue only after any work queued there before it, so it shows
  // that queue still runs.
  platform::Queue::main()->async([reply = std::move(reply)] {
    if (reply) reply();
  });
}

void SPPBridgeXPCHost::connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) {
  // The lambda captures by reference, which holds because guardedConnect calls it before
  // returning.
  guardedConnect(generation, kConnectWatchdog, std::move(reply),
                 [&](SPPBridgeConnectCompletion completion) {
                   bridge_->bridgeConnect(generation, std::move(completion));
                 });
}

void SPPBridgeXPCHost::connectPagingIfNeededWithGeneration(SessionGeneration generation,
                                                           std::optional<std::string> lastDeviceAddress,
                                                           SPPBridgeXPCConnectReply reply) {
  // The watchdog is lengthened by the extra time that paging may take.
  guardedConnect(generation, kConnectWatchdog + SPPBridgePaging::extraConnectTime, std::move(reply),
                 [&](SPPBridgeConnectCompletion completion) {
                   bridge_->bridgeConnectPagingIfNeeded(generation, std::move(lastDeviceAddress),
                                                        std::move(completion));
                 });
}

void SPPBridgeXPCHost::guardedConnect(SessionGeneration generation, double timeout, SPPBridgeXPCConnectReply reply,
                                      const BridgeConnectCall& bridgeConnect) {
  auto flag = std::make_shared<SingleUseFlag>();
  // Whichever of the watchdog and the completion claims first answers.
  auto sharedReply = std::make_shared<SPPBridgeXPCConnectReply>(std::move(reply));
  const auto client = client_;
  // Whole seconds for the messages: a 15.0 timeout reads "15 seconds", and any fraction is
  // dropped.
  const auto seconds = static_cast<long long>(timeout);

  // Holds the client and reply but not the host, so it still fires after the host is gone. It wins
  // only if the bridge has not completed, then reports a suspected wedge for this generation and
  // fails the reply.
  platform::Queue::main()->asyncAfter(timeout, [flag, sharedReply, client, generation, seconds] {
    if (!flag->claim()) return;
    client->bridgeSuspectsWedgeWithReason(fmt::format("an SPP connect did not complete within {} seconds", seconds),
                                          generation);
    if (*sharedReply) (*sharedReply)(false, fmt::format("The SPP connect did not complete within {} seconds", seconds));
  });

  bridgeConnect([weak = weakSelf(), flag, sharedReply, client, generation](bool ok,
                                                                            std::optional<std::string> reason) {
    if (!flag->claim()) return;
    auto self = weak.lock();
    // An alreadyConnected refusal still means a live channel, so the state is pushed for it just
    // as for success.
    if (self && (ok || reason == SPPBridgeConnectRefusal::alreadyConnected)) {
      // Flag and address from one hold of the accounting lock, so the push
      // never pairs a connected flag with a stale address.
      const MacSPPBridge::AccountingState state = self->bridge_->accountingState();
      client->bridgeStateChangedWithIsConnected(state.isConnected, state.connectedDeviceAddress, generation);
    }
    // The reply follows the state push, so the client's state is current when the reply arrives;
    // the list is pushed last, and only while the host lives.
    if (*sharedReply) (*sharedReply)(ok, std::move(reason));
    if (self) self->pushDeviceList();
  });
}

void SPPBridgeXPCHost::disconnectWithReason(const std::string& reason, SessionGeneration generation) {
  bridge_->disconnect(reason, false, generation);
}

void SPPBridgeXPCHost::disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) {
  bridge_->disconnect(reason, true, generation);
}

void SPPBridgeXPCHost::send(const SPPBridgeData& data, SendSequence sequence) {
  // The bridge's pending count rises inside this lock, so any report that
  // reads sendsSeen also counts every send up to it.
  std::lock_guard guard(sendsSeenLock_);
  sendsSeen_ = SPPBridgeSendAccounting::sendsSeenAfter(sendsSeen_, sequence);
  // The bridge call stays inside the lock; see the comment above.
  bridge_->bridgeSend(data);
}

void SPPBridgeXPCHost::clearPendingOutput() { bridge_->bridgeClearPendingOutput(); }

SendSequence SPPBridgeXPCHost::sendsSeen() const {
  std::lock_guard guard(sendsSeenLock_);
  return sendsSeen_;
}

// Each full push asks the bridge anew rather than reusing the stored list.
void SPPBridgeXPCHost::pushDeviceList() { storeAndSend(bridge_->bridgeAvailableDevices()); }

void SPPBridgeXPCHost::storeAndSend(SPPBridgeDeviceList devices) {
  // Stored before sending, so markDeviceDisconnected edits exactly what the client last got.
  lastPushedDevices_ = std::move(devices);
  client_->availableDevicesChanged(lastPushedDevices_);
}

void SPPBridgeXPCHost::markDeviceDisconnected(const SPPBridgeDeviceInfo& device) {
  const std::optional<std::string> address = deviceInfoAddress(device);
  // A device with no address, or an empty one, cannot be matched, so nothing is sent.
  if (!address || address->empty()) return;

  // The bridge is not asked again: the stack may still list the link for a
  // moment, and the client should see the earbuds go at once.
  SPPBridgeDeviceList devices;
  devices.reserve(lastPushedDevices_.size());
  for (const auto& entry : lastPushedDevices_) {
    // Entries with the leaving address are copied with connected false, and the rest are kept as
    // they were, in order; e.g. [A on, B on] with A leaving gives [A off, B on].
    devices.push_back(deviceInfoAddress(entry) == address ? deviceInfoWithConnected(entry, false) : entry);
  }
  storeAndSend(std::move(devices));
}

void SPPBridgeXPCHost::reportPendingCount() {
  // Both values are read under sendsSeenLock_, so the count includes every send the sequence
  // covers; the client is called after the lock is dropped.
  SendSequence seen = 0;
  std::int64_t pending = 0;
  {
    std::lock_guard guard(sendsSeenLock_);
    seen = sendsSeen_;
    pending = bridge_->bridgePendingTxCount();
  }
  client_->bridgePendingTxCountChanged(pending, seen);
}

}  // namespace earlink::bridge
