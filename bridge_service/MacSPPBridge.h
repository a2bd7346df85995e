#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge_protocol/SPPBridgeDeviceInfo.h"
#include "bridge_protocol/SPPBridgeHandlerSlots.h"
#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "bridge_service/rfcomm_io/RFCOMMOpenRetry.h"
#include "bridge_service/rfcomm_io/StreamIOThread.h"
#include "platform/bluetooth/BluetoothTypes.h"
#include "platform/bluetooth/Device.h"
#include "platform/bluetooth/RFCOMMChannel.h"
#include "platform/bluetooth/ServiceUUID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Object.h"

namespace earlink::bridge {

class RFCOMMCloseGate;
class RFCOMMOpenDelegate;
class RFCOMMWritePump;

// Holds the Bluetooth Classic link to the earbuds inside the relay service:
// finds the paired devices offering the earbuds' serial port service,
// connects to them (paging their baseband first when allowed), opens the
// RFCOMM channel, relays bytes both ways and disconnects. One per service
// process.
//
// Threads: connect, disconnect, send and clear arrive on the caller's thread
// (the service's XPC queue) and take `accountingLock_` only for the session
// bookkeeping; everything that touches the Bluetooth stack, the channel, the
// device or a timer runs on the bridge's own I/O thread. Connected,
// disconnected, data and device events, connect completions and the
// pending-count event reach their handlers on the main queue; the wedge
// event is raised on the I/O thread.
class MacSPPBridge final : public platform::runtime::Object,
                           public SPPBridgeLinkDropProtocol,
                           public platform::bluetooth::RFCOMMChannelDelegate {
 public:
  static constexpr std::string_view kServiceUUIDString = "50B71E88-7AA1-43E2-BC5A-1689F436B93C";
  static constexpr std::string_view kIOThreadName = "co.orvane.hearable.spp-bridge-io";
  // The write chunk size while the channel has negotiated no MTU.
  static constexpr std::int64_t kConfiguredMaxChunkSize = 672;
  // No pause between packets.
  static constexpr double kPacketInterval = 0.0;
  static constexpr double kSendTickInterval = 0.01;
  static constexpr double kConnectTimeout = 5.0;
  static constexpr double kServiceRecordRecheckDelay = 1.0;
  static constexpr double kUnwantedPagedLinkDelay = 5.0;
  // What the stack answers a write on a link it has silently lost.
  static constexpr platform::bluetooth::IOReturn kWriteRejectedStatus =
      static_cast<platform::bluetooth::IOReturn>(0xE00002E7);

  using PendingCountChangedHandler = std::function<void()>;
  using WedgeSuspectedHandler = SPPBridgeSessionReasonHandler;

  // The session bookkeeping the service mirrors, copied under one hold of
  // the accounting lock.
  struct AccountingState {
    bool isConnected = false;
    std::optional<std::string> connectedDeviceAddress;
    std::int64_t pendingCount = 0;
    SessionGeneration sessionGeneration = 0;
    bool operator==(const AccountingState&) const = default;
  };

  // The I/O thread runs when this returns. The service UUID is fixed; tests
  // may hand in another text.
  static std::shared_ptr<MacSPPBridge> make(std::string_view serviceUUIDString = kServiceUUIDString);
  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class MacSPPBridge;
  };
  MacSPPBridge(Key, std::shared_ptr<platform::runtime::Class> cls, std::string serviceUUIDString);
  // Closes the link on the I/O thread, then stops it (never joins it).
  ~MacSPPBridge() override;

  // --- state (any thread, each under the accounting lock) -------------------
  bool isBridgeConnected() override;
  std::optional<std::string> connectedDeviceAddress() override;
  std::int64_t bridgePendingTxCount() override;
  AccountingState accountingState() const;

  // --- lifecycle -------------------------------------------------------------
  // Once per bridge: registers for device notifications on the I/O thread.
  // Called from one thread only (the service's main queue).
  void start() override;
  bool isStarted() const { return started_; }
  StreamIOThread& ioThread() { return *ioThread_; }

  // --- discovery ---------------------------------------------------------------
  SPPBridgeDeviceList bridgeAvailableDevices() override;

  // --- connect -----------------------------------------------------------------
  // Completions always arrive on the main queue.
  void bridgeConnect(SPPBridgeConnectCompletion completion) override;
  void bridgeConnect(SessionGeneration generation, SPPBridgeConnectCompletion completion) override;
  void bridgeConnectPagingIfNeeded(SessionGeneration generation, SPPBridgeConnectCompletion completion) override;
  // The service's paging connect, with the client's last connected address.
  void bridgeConnectPagingIfNeeded(SessionGeneration generation, std::optional<std::string> lastDeviceAddress,
                                   SPPBridgeConnectCompletion completion);

  // --- disconnect ----------------------------------------------------------------
  void bridgeDisconnect(const std::string& reason) override;
  void bridgeDisconnect(const std::string& reason, SessionGeneration generation) override;
  void bridgeDisconnectDroppingLink(const std::string& reason, SessionGeneration generation) override;
  // Without a generation: the generation of the current channel or attempt.
  void disconnect(const std::string& reason, bool dropLink, std::optional<SessionGeneration> generation);

  // --- send queue ------------------------------------------------------------------
  void bridgeSend(const SPPBridgeData& data) override;
  void bridgeClearPendingOutput() override;

  // --- handlers ----------------------------------------------------------------------
  void setDataReceivedHandler(SPPBridgeDataHandler handler) override;
  void setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) override;
  void setDisconnectedHandler(SPPBridgeReasonHandler handler) override;
  void setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) override;
  void setConnectedHandler(SPPBridgeEventHandler handler) override;
  void setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) override;
  void setOutputReadyHandler(SPPBridgeEventHandler handler) override;
  void setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) override;
  void setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) override;
  void setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) override;
  // Queued on the main queue when the pending count may have changed, unless
  // a report is already waiting there (it reads the count when it runs).
  void setPendingCountChangedHandler(PendingCountChangedHandler handler);
  // Called on the I/O thread when a write is rejected while the link still
  // reads connected.
  void setWedgeSuspectedHandler(WedgeSuspectedHandler handler);

  // --- the stack's channel callbacks (any thread; work runs on the I/O thread)
  // An open result delivered to the bridge rather than to its open delegate.
  void rfcommChannelOpenComplete(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel,
                                 platform::bluetooth::IOReturn status) override;
  void rfcommChannelData(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel, const void* data,
                         std::size_t length) override;
  void rfcommChannelClosed(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel) override;
  void rfcommChannelWriteComplete(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel, void* refcon,
                                  platform::bluetooth::IOReturn status) override;

  // The stack's device notifications (work runs on the I/O thread).
  void btDeviceDidConnect(const std::shared_ptr<platform::bluetooth::Device>& device);
  void btDeviceDidDisconnect(const std::shared_ptr<platform::bluetooth::Device>& device);

  // The bridge's runtime class, "MacSPPBridge".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  // Queries (any thread).
  std::optional<platform::bluetooth::ServiceUUID> serviceUUID() const;
  bool isBluetoothPoweredOn() const;
  static std::vector<std::shared_ptr<platform::bluetooth::Device>> pairedSPPDevices(
      const platform::bluetooth::ServiceUUID& uuid);
  static SPPBridgeDeviceInfo deviceInfo(const platform::bluetooth::Device& device);

 private:
  class BasebandOpenDelegate;
  using Channel = platform::bluetooth::RFCOMMChannel;
  using ChannelPtr = std::shared_ptr<Channel>;
  using DevicePtr = std::shared_ptr<platform::bluetooth::Device>;
  using TimerPtr = std::shared_ptr<platform::Timer>;
  // Appended and removed at the ends only; emptied by swapping it out, so
  // that no operation under the accounting lock walks or frees the packets.
  using SendQueue = std::deque<SPPBridgeData>;

  void finishCreation();
  std::weak_ptr<MacSPPBridge> weakSelf();

  // Runs `work` on the I/O thread with the bridge, nothing once it is gone.
  void performOnIO(std::function<void(MacSPPBridge&)> work);
  // At once when already on the I/O thread, else performed there.
  void runOnIO(std::function<void(MacSPPBridge&)> work);
  TimerPtr scheduleOnIO(double delay, std::function<void(MacSPPBridge&)> work);

  // Event delivery.
  void raiseConnected(SessionGeneration generation);
  void raiseDisconnected(const std::string& reason, SessionGeneration generation);
  void raiseData(SPPBridgeData data, SessionGeneration generation);
  void raiseDeviceConnected(SPPBridgeDeviceInfo info);
  void raiseDeviceDisconnected(SPPBridgeDeviceInfo info);
  void notifyPendingCountChanged();
  static void complete(SPPBridgeConnectCompletion completion, bool ok, std::optional<std::string> reason);

  // Discovery (I/O).
  void registerDeviceNotifications();
  void handleDeviceDidConnect(const DevicePtr& device);
  void handleDeviceDidDisconnect(const DevicePtr& device);
  void deviceDetected(const DevicePtr& device);

  // Connect road.
  void connectThroughGate(SessionGeneration generation, bool pagingAllowed,
                          std::optional<std::string> lastDeviceAddress, SPPBridgeConnectCompletion completion);
  void performConnect(SessionGeneration generation, bool pagingAllowed, std::optional<std::string> lastDeviceAddress,
                      SPPBridgeConnectCompletion completion);
  // Ends an attempt of the bridge's own making (its timeout, its failure, a
  // newer generation taking over) whether or not its generation is current.
  void endAttempt(const std::string& reason, bool dropLink, std::optional<std::string> completionText);
  bool isGenerationCurrent(SessionGeneration generation) const;
  SessionGeneration currentChannelGeneration() const;

  // Paging (I/O).
  DevicePtr pagingTarget(const std::vector<DevicePtr>& devices,
                         const std::optional<std::string>& lastDeviceAddress) const;
  void pageBaseband(const DevicePtr& device, SessionGeneration generation, SPPBridgeConnectCompletion completion);
  void basebandOpenFinished(const DevicePtr& device, std::optional<platform::bluetooth::IOReturn> status,
                            std::uint64_t openID, SessionGeneration generation);
  void settleFinished(std::uint64_t openID, const DevicePtr& device, SessionGeneration generation);
  void cancelBasebandOpen();
  void closeUnwantedPagedLink(const DevicePtr& device, const std::string& reason);

  // RFCOMM open (I/O).
  RFCOMMOpenRetry& openRetry();
  RFCOMMCloseGate& closeGate();
  void openRFCOMM(const DevicePtr& device, platform::bluetooth::RFCOMMChannelID channelID,
                  SessionGeneration generation, SPPBridgeConnectCompletion completion);
  void handleOpenResult(const ChannelPtr& channel, platform::bluetooth::IOReturn status, SessionGeneration generation,
                        std::uint64_t openID);
  void handleChannelOpened(const ChannelPtr& channel);
  std::shared_ptr<void> retireCurrentChannel();
  void connectTimeoutFired();

  // Teardown (I/O).
  void tearDown(const std::string& reason, bool dropLink, std::optional<std::string> completionText);
  void closeLinkForDestruction();
  void applyOpenResult(RFCOMMOpenRetry::Completion result, const ChannelPtr& channel, platform::bluetooth::IOReturn status,
                       SessionGeneration generation, std::uint64_t openID);

  // Send path (I/O unless noted).
  void startSendTimer();
  bool checkWriteRejection(platform::bluetooth::IOReturn status);
  void packetFinished();  // any thread
  void handleChannelData(const ChannelPtr& channel, std::optional<SessionGeneration> generation,
                         SPPBridgeData data);
  void handleChannelClosed(const ChannelPtr& channel, std::optional<SessionGeneration> generation);
  std::optional<SessionGeneration> channelGeneration(const Channel* channel) const;
  void logStaleChannel(const ChannelPtr& channel, const std::string& what);

  static std::string nameOrUnknown(const platform::bluetooth::Device& device);
  static std::string addressOrUnknown(const platform::bluetooth::Device& device);

  // --- I/O thread only ---------------------------------------------------------
  std::weak_ptr<Channel> lastClosedChannel_;
  bool currentChannelHasOpened_ = false;
  SessionGeneration lastClosedGeneration_ = 0;
  std::vector<std::weak_ptr<Channel>> loggedStaleChannels_;

  // --- handlers (their own lock, so setting one never races raising it) -----
  SPPBridgeHandlerSlots slots_;
  mutable std::mutex extraHandlersLock_;
  PendingCountChangedHandler pendingCountChangedHandler_;
  // Whether a pending-count report waits on the main queue; shared with it.
  const std::shared_ptr<std::atomic<bool>> pendingCountReportQueued_ =
      std::make_shared<std::atomic<bool>>(false);
  WedgeSuspectedHandler wedgeSuspectedHandler_;

  std::unique_ptr<StreamIOThread> ioThread_;
  const std::string serviceUUIDString_;

  // --- I/O thread only ---------------------------------------------------------
  DevicePtr connectedDevice_;
  ChannelPtr rfcommChannel_;
  TimerPtr connectTimeoutTimer_;
  SPPBridgeConnectCompletion connectCompletion_;
  std::shared_ptr<RFCOMMOpenRetry> openRetry_;
  platform::bluetooth::RFCOMMChannelID openingChannelID_ = 0;
  std::optional<std::string> lastConnectedDeviceAddress_;
  std::uint64_t basebandOpenID_ = 0;
  bool isPagingBaseband_ = false;
  DevicePtr settlingPagedDevice_;
  TimerPtr basebandOpenTimer_;
  std::uint64_t currentOpenID_ = 0;
  std::shared_ptr<RFCOMMOpenDelegate> currentOpenDelegate_;
  std::shared_ptr<RFCOMMCloseGate> closeGate_;
  // Page delegates waiting for the stack's answer, by page number; the stack
  // holds them only weakly.
  std::unordered_map<std::uint64_t, std::shared_ptr<BasebandOpenDelegate>> pageDelegates_;
  bool isDisconnecting_ = false;
  TimerPtr sendTimer_;
  std::shared_ptr<platform::bluetooth::UserNotification> btConnectNotification_;
  std::shared_ptr<platform::bluetooth::UserNotification> btDisconnectNotification_;
  std::optional<std::int64_t> negotiatedMTU_;
  // The device the last teardown let go of, so that a later disconnect of the
  // same generation that asks to drop the link can still drop it.
  DevicePtr lastTornDownDevice_;

  // --- guarded by accountingLock_ --------------------------------------------
  mutable std::mutex accountingLock_;
  // Written on the I/O thread, and by the generation gate when it re-tags a
  // connected session; read under the lock everywhere.
  SessionGeneration currentChannelGeneration_ = 0;
  SessionGeneration sessionGeneration_ = 0;
  // Keyed by identity; the weak reference tells a reused address apart.
  struct TaggedChannel {
    std::weak_ptr<Channel> channel;
    SessionGeneration generation = 0;
  };
  std::unordered_map<const Channel*, TaggedChannel> channelGenerations_;
  bool isBridgeConnected_ = false;
  std::optional<std::string> connectedDeviceAddress_;
  bool logicalDisconnectIssued_ = false;
  std::int64_t pendingCount_ = 0;
  SendQueue cmdSendQueue_;

  // The thread that calls start() only.
  bool started_ = false;

  // Made at the end of creation, never cleared; I/O thread only.
  std::unique_ptr<RFCOMMWritePump> writePump_;
};

}  // namespace earlink::bridge
