/*
 * Supplies the shared setup for the bridge tests. It has helpers that build a service record and a
 * paired-device config, and a fixture that resets the simulated Bluetooth world around each test.
 * Its wrappers start connects and record each reply into the same ordered events list that the
 * bridge's handlers write to, so tests can check how replies and session events interleave.
 */
#include "tests/bridge_service/bridge/BridgeTestFixture.h"

#include <utility>

namespace earlink::bridge::testing {

platform::sim::ServiceRecordConfig sppRecord(platform::bluetooth::RFCOMMChannelID channelID) {
  // Parses the bridge's own UUID string, so the record matches what a default bridge looks for;
  // the dereference relies on that string parsing.
  return {*platform::bluetooth::ServiceUUID::fromString(MacSPPBridge::kServiceUUIDString), channelID, 0};
}

platform::sim::DeviceConfig earbuds(std::string address, bool connected) {
  platform::sim::DeviceConfig config;
  config.name = "Quillpods";
  config.address = std::move(address);
  config.connected = connected;
  config.serviceRecords = {sppRecord()};
  return config;
}

BridgeTest::BridgeTest() {
  // The world is a shared singleton, so it is reset both here and in the destructor to keep state
  // from carrying between tests.
  platform::sim::BluetoothWorld::shared().reset();
  makeBridge();
}

BridgeTest::~BridgeTest() {
  // The bridge is released and queued work drained before the world reset, so that work runs
  // against the world it used.
  bridge.reset();
  env.runUntilIdle();
  platform::sim::BluetoothWorld::shared().reset();
}

void BridgeTest::makeBridge(std::string_view serviceUUID) {
  // Drops any earlier bridge first, so only one bridge is live when tests rebuild it.
  bridge.reset();
  bridge = MacSPPBridge::make(serviceUUID);
  bridge->setSessionConnectedHandler([this](SessionGeneration g) { events.push_back("connected " + std::to_string(g)); });
  bridge->setSessionDisconnectedHandler([this](const std::string& reason, SessionGeneration g) {
    events.push_back("disconnected " + reason + " " + std::to_string(g));
  });
  bridge->setSessionDataReceivedHandler([this](const SPPBridgeData& data, SessionGeneration g) {
    events.push_back("data " + std::string(data.begin(), data.end()) + " " + std::to_string(g));
  });
  bridge->setDeviceConnectedHandler([this](const SPPBridgeDeviceInfo& info) {
    events.push_back("device connected " + info.dump());
  });
  bridge->setDeviceDisconnectedHandler([this](const SPPBridgeDeviceInfo& info) {
    events.push_back("device disconnected " + info.dump());
  });
}

SPPBridgeConnectCompletion BridgeTest::recorder(const std::shared_ptr<Reply>& reply, std::string label) {
  // Each call is counted, so tests can check that a reply was answered exactly once. A failure
  // without a reason is recorded as "?".
  return [this, reply, label](bool ok, std::optional<std::string> reason) {
    reply->done = true;
    reply->ok = ok;
    reply->reason = reason;
    reply->calls++;
    events.push_back("reply " + label + (ok ? " ok" : " " + reason.value_or("?")));
  };
}

std::shared_ptr<Reply> BridgeTest::connect(SessionGeneration generation) {
  auto reply = std::make_shared<Reply>();
  bridge->bridgeConnect(generation, recorder(reply, std::to_string(generation)));
  return reply;
}

std::shared_ptr<Reply> BridgeTest::connectPaging(SessionGeneration generation, std::optional<std::string> address) {
  auto reply = std::make_shared<Reply>();
  bridge->bridgeConnectPagingIfNeeded(generation, std::move(address), recorder(reply, std::to_string(generation)));
  return reply;
}

DevicePtr BridgeTest::connectedSession(SessionGeneration generation, platform::sim::DeviceConfig config) {
  auto device = world().addPairedDevice(std::move(config));
  auto reply = connect(generation);
  // Runs the connect to completion on the simulated queues before checking its outcome.
  env.runUntilIdle();
  EXPECT_TRUE(reply->ok) << reply->reason.value_or("");
  EXPECT_TRUE(bridge->isBridgeConnected());
  return device;
}

}  // namespace earlink::bridge::testing
