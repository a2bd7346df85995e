#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_protocol/SPPBridgeDeviceInfo.h"

// Definitions both bridge implementations share: the one in the relay
// service, which holds the earbud link, and the plug-in's client, which
// forwards to it over XPC. Compiled unchanged into both deliverables.
namespace earlink::bridge {

// Timings of paging the baseband of paired earbuds that are not connected.
namespace SPPBridgePaging {
// Handed to the stack when it opens the baseband link; the stack counts it in
// slots of 0.625 ms.
inline constexpr double pageTimeout = 10.0;
// Wait after a successful page before the RFCOMM channel is opened.
inline constexpr double settleDelay = 2.0;
// The bridge's page watchdog, and what the service adds to its connect
// watchdog when paging is allowed.
inline constexpr double extraConnectTime = 12.0;
// pageTimeout in baseband slots of 0.625 ms.
inline constexpr std::uint16_t pageTimeoutSlots = 16000;
}  // namespace SPPBridgePaging

// Reasons handed to disconnect calls and disconnected callbacks.
namespace SPPBridgeDisconnectReason {
inline constexpr std::string_view requested = "requested";
inline constexpr std::string_view deviceDisconnected = "deviceDisconnected";
// The host's vocabulary; neither deliverable sends these three.
inline constexpr std::string_view transportInactivity = "transportInactivity";
inline constexpr std::string_view pingTimeout = "pingTimeout";
inline constexpr std::string_view noReply = "noReply";
// The name and the text differ on purpose: the host already knows the text.
inline constexpr std::string_view serviceRestarted = "bridgeServiceRestarted";
}  // namespace SPPBridgeDisconnectReason

namespace SPPBridgeConnectRefusal {
inline constexpr std::string_view alreadyConnected = "Already connected";
inline constexpr std::string_view alreadyInProgress = "Connect already in progress";
}  // namespace SPPBridgeConnectRefusal

namespace SPPBridgeConnectFailure {
inline constexpr std::string_view staleGeneration = "Stale connection generation";
inline constexpr std::string_view previousAttemptOpening = "Previous RFCOMM connect is still opening";
// The client's only: no service connection, or the message could not go out.
inline constexpr std::string_view serviceUnavailable = "The Bluetooth bridge service is unavailable";
}  // namespace SPPBridgeConnectFailure

// The session number the client picks per connect attempt; 0 means none.
using SessionGeneration = std::uint64_t;
using SPPBridgeData = std::vector<std::uint8_t>;

// A connect's answer: ok, and a reason text unless it succeeded.
using SPPBridgeConnectCompletion = std::function<void(bool ok, std::optional<std::string> reason)>;

using SPPBridgeDataHandler = std::function<void(const SPPBridgeData& data)>;
using SPPBridgeReasonHandler = std::function<void(const std::string& reason)>;
using SPPBridgeEventHandler = std::function<void()>;
using SPPBridgeDeviceHandler = std::function<void(const SPPBridgeDeviceInfo& device)>;
using SPPBridgeSessionDataHandler = std::function<void(const SPPBridgeData& data, SessionGeneration generation)>;
using SPPBridgeSessionReasonHandler = std::function<void(const std::string& reason, SessionGeneration generation)>;
using SPPBridgeSessionEventHandler = std::function<void(SessionGeneration generation)>;

// The host-facing bridge interface. Every completion and handler is called on
// the main queue. The plain and session forms of a handler share one slot:
// the later setter wins, and a plain block is wrapped into a session handler
// that drops the generation (see SPPBridgeHandlerSlots).
class SPPBridgeProtocol {
 public:
  virtual ~SPPBridgeProtocol() = default;

  virtual bool isBridgeConnected() = 0;
  // nullopt while not connected.
  virtual std::optional<std::string> connectedDeviceAddress() = 0;
  virtual void start() = 0;
  // Connects with the generation one above the current one, never paging.
  virtual void bridgeConnect(SPPBridgeConnectCompletion completion) = 0;
  // Disconnects the current session generation.
  virtual void bridgeDisconnect(const std::string& reason) = 0;
  virtual void bridgeSend(const SPPBridgeData& data) = 0;
  virtual void bridgeClearPendingOutput() = 0;
  // Sends the host made that the earbuds have not yet taken.
  virtual std::int64_t bridgePendingTxCount() = 0;
  virtual SPPBridgeDeviceList bridgeAvailableDevices() = 0;

  virtual void setDataReceivedHandler(SPPBridgeDataHandler handler) = 0;
  virtual void setDisconnectedHandler(SPPBridgeReasonHandler handler) = 0;
  virtual void setConnectedHandler(SPPBridgeEventHandler handler) = 0;
  virtual void setOutputReadyHandler(SPPBridgeEventHandler handler) = 0;
  virtual void setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) = 0;
  virtual void setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) = 0;
};

class SPPBridgeSessionProtocol : public SPPBridgeProtocol {
 public:
  virtual void bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) = 0;
  virtual void bridgeDisconnect(const std::string& reason, SessionGeneration generation) = 0;
  virtual void setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) = 0;
  virtual void setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) = 0;
  virtual void setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) = 0;
  virtual void setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) = 0;

  using SPPBridgeProtocol::bridgeConnect;
  using SPPBridgeProtocol::bridgeDisconnect;
};

class SPPBridgePagingProtocol : public SPPBridgeSessionProtocol {
 public:
  // May first page the baseband of earbuds that are paired but not connected.
  virtual void bridgeConnectPagingIfNeeded(SessionGeneration generation, SPPBridgeConnectCompletion completion) = 0;
};

class SPPBridgeLinkDropProtocol : public SPPBridgePagingProtocol {
 public:
  // A disconnect that also closes the baseband link to the earbuds.
  virtual void bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) = 0;
};

}  // namespace earlink::bridge
