// Every selector of both bridge protocols travels through its proxy, the
// in-process transport's frames and its dispatcher, and arrives with the
// values it left with, nil included where the protocol allows it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge_protocol/SPPBridgeDeviceInfo.h"
#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCClientProxy.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "platform/testing/Environment.h"
#include "platform/xpc/Connection.h"
#include "tests/bridge_protocol/FakeBridgeServiceInstaller.h"

namespace earlink::bridge {
namespace {

using testsupport::describe;
using testsupport::FakeBridgeServiceInstaller;

// The installer and the connection both use this name, so the connection's calls land on the
// installer's fake service.
constexpr const char* kServiceName = "test.bridge.xpc.round-trip";
// These are the extremes of each integer type, so any narrowing or sign change along the way would
// show in the expected strings.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// Writes two lower-case hex digits per byte, so {0x00, 0xff, 0x0a} reads "00ff0a". An empty buffer
// yields nothing, which leaves the double space in "data  <max>".
std::string hex(const SPPBridgeData& data) {
  std::string out;
  for (auto byte : data) out += fmt::format("{:02x}", byte);
  return out;
}

// The client's exported object: one line per event.
class RecordingClient final : public SPPBridgeXPCClientProtocol {
 public:
  void bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration g) override {
    add(fmt::format("data {} {}", hex(data), g));
  }
  void bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration g) override {
    add(fmt::format("disconnected {} {}", reason, g));
  }
  void bridgeDidConnectWithGeneration(SessionGeneration g) override { add(fmt::format("connected {}", g)); }
  void bridgeOutputReadyWithGeneration(SessionGeneration g) override { add(fmt::format("outputReady {}", g)); }
  void deviceDidConnect(const SPPBridgeDeviceInfo& d) override { add("deviceConnected " + d.dump()); }
  void deviceDidDisconnect(const SPPBridgeDeviceInfo& d) override { add("deviceDisconnected " + d.dump()); }
  void bridgeStateChangedWithIsConnected(bool isConnected, std::optional<std::string> address,
                                         SessionGeneration g) override {
    // describe prints the optional the way the expectations read it: nil when empty, quoted
    // otherwise.
    add(fmt::format("state {} {} {}", isConnected ? "YES" : "NO", describe(address), g));
  }
  void bridgePendingTxCountChanged(std::int64_t count, SendSequence seen) override {
    add(fmt::format("pending {} {}", count, seen));
  }
  void availableDevicesChanged(const SPPBridgeDeviceList& devices) override {
    std::string line = "devices";
    for (const auto& d : devices) line += " " + d.dump();
    add(line);
  }
  void bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration g) override {
    add(fmt::format("wedge {} {}", reason, g));
  }

  // Copies the lines under the lock, so the test reads a stable snapshot while the dispatcher may
  // still add lines from its own queue.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Connects a client to the fake service by name, exports a dispatcher wrapped around the recording
// client, and wraps the remote proxy in the service proxy that the tests call.
class SPPBridgeXPCRoundTripTest : public ::testing::Test {
 protected:
  SPPBridgeXPCRoundTripTest() {
    // The remote interface, the exported interface and the exported object are all set before
    // resume(), so nothing arrives before the exported object is in place.
    connection_ = platform::xpc::Connection::makeWithServiceName(kServiceName);
    connection_->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
    connection_->setExportedInterface(sppBridgeXPCClientInterface());
    connection_->setExportedObject(std::make_shared<SPPBridgeXPCClientDispatcher>(client_));
    connection_->resume();
    // make yields null when the proxy does not speak the service protocol; the first test asserts
    // that the result is set.
    service_ = SPPBridgeXPCServiceProxy::make(connection_->remoteObjectProxy());
  }
  ~SPPBridgeXPCRoundTripTest() override {
    // Invalidating and then draining the environment keeps queued replies and events, whose
    // lambdas capture this, from running after the fixture's members are gone.
    connection_->invalidate();
    env.runUntilIdle();
  }

  void addReply(std::string line) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(line));
  }
  std::vector<std::string> replies() {
    std::lock_guard lock(mutex_);
    return replies_;
  }
  // Builds a connect reply that records its label, YES or NO, and the reason (nil when absent),
  // for example "connect 7 YES nil".
  SPPBridgeXPCConnectReply connectReply(std::string name) {
    return [this, name](bool ok, std::optional<std::string> reason) {
      addReply(fmt::format("{} {} {}", name, ok ? "YES" : "NO", describe(reason)));
    };
  }

  // env is declared first, so it is built before and destroyed after the installer, client and
  // connection that run on it.
  platform::testing::Environment env;
  FakeBridgeServiceInstaller services_{kServiceName};
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  std::shared_ptr<platform::xpc::Connection> connection_;
  std::shared_ptr<SPPBridgeXPCServiceProxy> service_;
  // Guards replies_, which reply blocks append to from whichever queue delivers them.
  std::mutex mutex_;
  std::vector<std::string> replies_;
};

TEST_F(SPPBridgeXPCRoundTripTest, EveryServiceSelectorArrivesWithItsArgumentsAndItsReplyComesBack) {
  SPPBridgeData everyByte;
  // Uses all 256 byte values, so any byte the framing might treat specially is carried.
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<std::uint8_t>(b));
  ASSERT_TRUE(service_);

  service_->startWithReply([this] { addReply("start"); });
  service_->pingWithReply([this] { addReply("ping"); });
  service_->connectWithGeneration(7, connectReply("connect 7"));
  // The largest generation checks that the unsigned value survives the trip unchanged.
  service_->connectWithGeneration(kMaxU64, connectReply("connect max"));
  service_->connectPagingIfNeededWithGeneration(8, std::nullopt, connectReply("paging 8"));
  service_->connectPagingIfNeededWithGeneration(9, "AA:BB:CC:DD:EE:FF", connectReply("paging 9"));
  service_->disconnectWithReason("requested", 5);
  // The empty reason produces the two spaces in "disconnectDroppingLink  <max>".
  service_->disconnectDroppingLinkWithReason("", kMaxU64);
  service_->send(everyByte, 1);
  // Sends an empty payload with the largest sequence.
  service_->send({}, kMaxU64);
  service_->clearPendingOutput();
  // Calls travel only when the environment runs; until then nothing has reached the fake.
  env.runUntilIdle();

  // latest() is the fake made for this connection; the assertion guards against no call having
  // arrived.
  auto fake = services_.latest();
  ASSERT_TRUE(fake);
  EXPECT_EQ(fake->calls(), (std::vector<std::string>{
                               "start",
                               "ping",
                               "connect 7",
                               fmt::format("connect {}", kMaxU64),
                               "connectPaging 8 nil",
                               "connectPaging 9 \"AA:BB:CC:DD:EE:FF\"",
                               "disconnect requested 5",
                               fmt::format("disconnectDroppingLink  {}", kMaxU64),
                               "send 256 bytes #1",
                               fmt::format("send 0 bytes #{}", kMaxU64),
                               "clearPendingOutput",
                           }));
  // The payloads themselves, not just their sizes, must come back byte for byte.
  EXPECT_EQ(fake->sends(), (std::vector<testsupport::FakeBridgeService::Send>{{everyByte, 1}, {{}, kMaxU64}}));

  // Both reply shapes, with and without a reason.
  ASSERT_TRUE(fake->answerConnect(7, true, std::nullopt));
  ASSERT_TRUE(fake->answerConnect(kMaxU64, false, "Already connected"));
  ASSERT_TRUE(fake->answerConnect(8, false, std::nullopt));
  ASSERT_TRUE(fake->answerConnect(9, true, "AA:BB:CC:DD:EE:FF"));
  env.runUntilIdle();
  // Each connect reply is labelled by what was asked, so "connect max" shows that the max
  // generation's answer reached its own reply block.
  EXPECT_EQ(replies(), (std::vector<std::string>{
                           "start",
                           "ping",
                           "connect 7 YES nil",
                           "connect max NO \"Already connected\"",
                           "paging 8 NO nil",
                           "paging 9 YES \"AA:BB:CC:DD:EE:FF\"",
                       }));
}

TEST_F(SPPBridgeXPCRoundTripTest, EveryClientSelectorArrivesWithItsArguments) {
  // The ping makes the connection reach the fake service, so that latest() and its client handle
  // exist.
  service_->pingWithReply([] {});
  env.runUntilIdle();
  auto fake = services_.latest();
  ASSERT_TRUE(fake);
  const auto named = makeSPPBridgeDeviceInfo("Quillpods", "AA:BB", true);
  // This device has no name; the expected dump shows the address standing in as the name.
  const auto addressOnly = makeSPPBridgeDeviceInfo(std::nullopt, "CC:DD", false);
  // This is the fake's handle back to this connection's client, so calls on it travel the client
  // protocol in the other direction.
  SPPBridgeXPCClientProtocol& events = *fake->client();

  events.bridgeDidReceiveData({0x00, 0xff, 0x0a}, 3);
  events.bridgeDidReceiveData({}, kMaxU64);
  events.bridgeDidDisconnectWithReason("deviceDisconnected", 4);
  events.bridgeDidConnectWithGeneration(5);
  events.bridgeOutputReadyWithGeneration(6);
  events.deviceDidConnect(named);
  // The expected dump shows a copy with only isConnected changed.
  events.deviceDidDisconnect(deviceInfoWithConnected(named, false));
  events.bridgeStateChangedWithIsConnected(true, "AA:BB", 7);
  events.bridgeStateChangedWithIsConnected(false, std::nullopt, 7);
  // These two calls cover both ends of the signed count, with the seen sequence at its maximum and
  // at zero.
  events.bridgePendingTxCountChanged(kMaxI64, kMaxU64);
  events.bridgePendingTxCountChanged(kMinI64, 0);
  events.availableDevicesChanged({});
  events.availableDevicesChanged({named, addressOnly});
  events.bridgeSuspectsWedgeWithReason("an SPP connect did not complete within 15 seconds", 0);
  env.runUntilIdle();

  EXPECT_EQ(client_->lines(),
            (std::vector<std::string>{
                "data 00ff0a 3",
                fmt::format("data  {}", kMaxU64),
                "disconnected deviceDisconnected 4",
                "connected 5",
                "outputReady 6",
                R"(deviceConnected {"name":"Quillpods","address":"AA:BB","isConnected":true})",
                R"(deviceDisconnected {"name":"Quillpods","address":"AA:BB","isConnected":false})",
                "state YES \"AA:BB\" 7",
                "state NO nil 7",
                fmt::format("pending {} {}", kMaxI64, kMaxU64),
                fmt::format("pending {} 0", kMinI64),
                "devices",
                R"(devices {"name":"Quillpods","address":"AA:BB","isConnected":true} {"name":"CC:DD","address":"CC:DD","isConnected":false})",
                "wedge an SPP connect did not complete within 15 seconds 0",
            }));
}

// make checks which protocol the remote proxy implements, so a client proxy over the service
// interface yields null, as does a null proxy.
TEST_F(SPPBridgeXPCRoundTripTest, ProxiesAreMadeOnlyForTheProtocolTheyImplement) {
  // This connection's remote interface is the service protocol.
  EXPECT_TRUE(SPPBridgeXPCServiceProxy::make(connection_->remoteObjectProxy()));
  EXPECT_FALSE(SPPBridgeXPCClientProxy::make(connection_->remoteObjectProxy()));
  EXPECT_FALSE(SPPBridgeXPCServiceProxy::make(nullptr));
}

}  // namespace
}  // namespace earlink::bridge
