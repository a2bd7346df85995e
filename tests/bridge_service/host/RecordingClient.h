#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_protocol/SPPBridgeXPC.h"

namespace earlink::bridge::testing {

// The client side of the service connection for tests: every event the
// service sends, and every reply a test hands it, lands in one log in the
// order it arrived, written as a short line such as
// `bridgeStateChanged(YES, "AA-BB", 3)`. Events may come from the main
// thread or the bridge's I/O thread, so the log is locked.
class RecordingClient final : public SPPBridgeXPCClientProtocol {
 public:
  struct Event {
    std::string text;
    bool onMainThread = false;
    bool operator==(const Event&) const = default;
  };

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

  // Replies that log `reply(YES, nil)` / `reply(NO, "reason")` or `reply()`.
  SPPBridgeXPCConnectReply connectReply();
  SPPBridgeXPCReply reply();

  std::vector<Event> events() const;
  std::vector<std::string> texts() const;
  // The lines without those of one event, such as the pending-count reports
  // that accompany a session's changes.
  std::vector<std::string> textsWithout(const std::string& name) const;
  // The part before "(" of each line: the order of events without values.
  std::vector<std::string> names() const;
  std::vector<std::string> namesWithout(const std::string& name) const;
  int count(const std::string& name) const;
  // The list of the last availableDevicesChanged, if any came.
  std::optional<SPPBridgeDeviceList> lastDeviceList() const;
  void clear();

  // How values are written in the log.
  static std::string describe(const SPPBridgeDeviceList& devices);
  static std::string describe(const SPPBridgeDeviceInfo& device);

 private:
  void add(std::string text);

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::optional<SPPBridgeDeviceList> lastDeviceList_;
};

}  // namespace earlink::bridge::testing
