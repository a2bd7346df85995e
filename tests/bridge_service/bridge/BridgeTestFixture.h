#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_service/MacSPPBridge.h"
#include "platform/bluetooth/BluetoothWorld.h"
#include "platform/testing/Environment.h"

namespace earlink::bridge::testing {

using DevicePtr = std::shared_ptr<platform::bluetooth::Device>;
using ChannelPtr = std::shared_ptr<platform::bluetooth::RFCOMMChannel>;

// One connect's answer, filled on the main queue.
struct Reply {
  bool done = false;
  bool ok = false;
  std::optional<std::string> reason;
  int calls = 0;
};

inline constexpr char kNotConnectedText[] =
    "Orvane Quillpods are not connected to this Mac. Take them out of the case and connect to them from the "
    "Bluetooth menu.";
inline constexpr char kNoDevicesText[] =
    "No Orvane Quillpods found. Pair your Quillpods in the Mac's Bluetooth settings.";
inline constexpr char kStaleText[] = "Stale connection generation";

platform::sim::ServiceRecordConfig sppRecord(platform::bluetooth::RFCOMMChannelID channelID = 3);
// Named, addressed earbuds offering the service.
platform::sim::DeviceConfig earbuds(std::string address = "AA-BB-CC-00-00-01", bool connected = true);

// A fresh simulated world and a bridge whose handlers write every event, in
// order, to `events` (main thread only).
class BridgeTest : public ::testing::Test {
 public:
  BridgeTest();
  ~BridgeTest() override;

  platform::sim::BluetoothWorld& world() { return platform::sim::BluetoothWorld::shared(); }
  void makeBridge(std::string_view serviceUUID = MacSPPBridge::kServiceUUIDString);

  std::shared_ptr<Reply> connect(SessionGeneration generation);
  std::shared_ptr<Reply> connectPaging(SessionGeneration generation, std::optional<std::string> address);
  SPPBridgeConnectCompletion recorder(const std::shared_ptr<Reply>& reply, std::string label);
  // Connects earbuds already connected and checks the session opened.
  DevicePtr connectedSession(SessionGeneration generation = 1, platform::sim::DeviceConfig config = earbuds());
  ChannelPtr channel(const DevicePtr& device) { return world().lastChannel(device); }

  platform::testing::Environment env;
  platform::testing::LogCapture logs;
  std::vector<std::string> events;
  std::shared_ptr<MacSPPBridge> bridge;
};

}  // namespace earlink::bridge::testing
