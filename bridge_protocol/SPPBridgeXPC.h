#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_protocol/SPPBridgeDeviceInfo.h"
#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "bridge_protocol/SingleUseFlag.h"

// The conversation between the plug-in's bridge client and the relay
// service over one XPC connection. The client exports
// SPPBridgeXPCClientProtocol and calls SPPBridgeXPCServiceProtocol; the
// service the other way round. Only property-list values cross: data,
// strings, numbers, and arrays or dictionaries of them. No error object
// crosses; a reply is a block without arguments or with (ok, reason).
namespace earlink::bridge {

inline constexpr std::string_view kSPPBridgeXPCServiceName = "co.orvane.companion.ear-link-relay";

// The client's running number of sends on one connection; the first send
// carries 1.
using SendSequence = std::uint64_t;

using SPPBridgeXPCReply = std::function<void()>;
using SPPBridgeXPCConnectReply = std::function<void(bool ok, std::optional<std::string> reason)>;

// Client to service.
class SPPBridgeXPCServiceProtocol {
 public:
  virtual ~SPPBridgeXPCServiceProtocol() = default;

  // Answered once per call, after the start work; only the first call of a
  // connection does the work.
  virtual void startWithReply(SPPBridgeXPCReply reply) = 0;
  // Liveness check, answered from the service's main queue.
  virtual void pingWithReply(SPPBridgeXPCReply reply) = 0;
  // Answered exactly once, within 15 s.
  virtual void connectWithGeneration(SessionGeneration generation, SPPBridgeXPCConnectReply reply) = 0;
  // Answered exactly once, within 27 s; the address names the earbuds the
  // client last saw connected.
  virtual void connectPagingIfNeededWithGeneration(SessionGeneration generation,
                                                   std::optional<std::string> lastDeviceAddress,
                                                   SPPBridgeXPCConnectReply reply) = 0;
  virtual void disconnectWithReason(const std::string& reason, SessionGeneration generation) = 0;
  virtual void disconnectDroppingLinkWithReason(const std::string& reason, SessionGeneration generation) = 0;
  virtual void send(const SPPBridgeData& data, SendSequence sequence) = 0;
  virtual void clearPendingOutput() = 0;
};

// Service to client. The service sends every event from its main thread, so
// the client receives them in the order sent:
// - channel opened for g: bridgeStateChanged(YES, address, g),
//   availableDevicesChanged(fresh list), bridgeDidConnect(g);
// - connect reply for g that succeeded or was refused "Already connected":
//   bridgeStateChanged(live state, g), the reply, availableDevicesChanged;
//   any other failure: the reply, then availableDevicesChanged;
// - session g ended with reason r: bridgeStateChanged(NO, none, g),
//   availableDevicesChanged unless r is "deviceDisconnected",
//   bridgeDidDisconnect(r, g);
// - device connected: availableDevicesChanged(fresh list), deviceDidConnect;
// - device disconnected: availableDevicesChanged(last list with that device
//   marked not connected), deviceDidDisconnect;
// - connect watchdog fired for g: bridgeSuspectsWedge(reason, g), then the
//   reply (NO, ...).
class SPPBridgeXPCClientProtocol {
 public:
  virtual ~SPPBridgeXPCClientProtocol() = default;

  virtual void bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration generation) = 0;
  virtual void bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration generation) = 0;
  virtual void bridgeDidConnectWithGeneration(SessionGeneration generation) = 0;
  // The service's bridge never raises it, so the service never sends it.
  virtual void bridgeOutputReadyWithGeneration(SessionGeneration generation) = 0;
  virtual void deviceDidConnect(const SPPBridgeDeviceInfo& device) = 0;
  // The dictionary carries "isConnected" NO.
  virtual void deviceDidDisconnect(const SPPBridgeDeviceInfo& device) = 0;
  virtual void bridgeStateChangedWithIsConnected(bool isConnected, std::optional<std::string> connectedDeviceAddress,
                                                 SessionGeneration generation) = 0;
  // The pending count includes every send up to sendsSeen.
  virtual void bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) = 0;
  virtual void availableDevicesChanged(const SPPBridgeDeviceList& devices) = 0;
  // Generation 0 stands for none.
  virtual void bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration generation) = 0;
};

// The numbers that keep a reconnecting client and a restarted service from
// confusing one another.
namespace SPPBridgeSendAccounting {

// The service keeps the highest sequence seen; sends may arrive reordered.
constexpr SendSequence sendsSeenAfter(SendSequence sendsSeen, SendSequence sequence) {
  return sequence > sendsSeen ? sequence : sendsSeen;
}

// The client takes a pending-count report only when it is not older than
// the one it holds.
constexpr bool acceptsPendingReport(SendSequence heldSendsSeen, SendSequence reportedSendsSeen) {
  return reportedSendsSeen >= heldSendsSeen;
}

// What the host reads: sends the service has not seen yet, plus those it
// holds but has not written. A sendsSeen above sendSequence (a report from a
// previous numbering) counts as nothing in flight.
constexpr std::int64_t hostPendingCount(SendSequence sendSequence, SendSequence sendsSeen,
                                        std::int64_t servicePendingCount) {
  const SendSequence inFlight = sendSequence >= sendsSeen ? sendSequence - sendsSeen : 0;
  return static_cast<std::int64_t>(inFlight) + servicePendingCount;
}

}  // namespace SPPBridgeSendAccounting

}  // namespace earlink::bridge
