/*
 * Tests MacSPPBridge's connect against the simulated Bluetooth world. It covers the order of the
 * connected event and the reply, chunking of outgoing data by the negotiated MTU, data arriving
 * early, each refusal text, and generation rules that retag or supersede sessions. It also covers
 * timeouts and repeated or unusual open results. Each test drives the bridge through the fixture
 * helpers, runs or fast-forwards the simulated environment, and then compares the ordered events,
 * replies, log lines and world counters.
 */
#include <functional>

#include "platform/bluetooth/HostController.h"
#include "platform/foundation/Dispatch.h"
#include "tests/bridge_service/bridge/BridgeTestFixture.h"

namespace earlink::bridge::testing {
namespace {

using platform::sim::ClosedCallback;
using platform::sim::DeviceConfig;

class MacSPPBridgeConnectTest : public BridgeTest {};

TEST_F(MacSPPBridgeConnectTest, ConnectedEventComesBeforeTheSuccessfulReply) {
  auto device = world().addPairedDevice(earbuds());
  auto reply = connect(1);
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"connected 1", "reply 1 ok"}));
  EXPECT_EQ(reply->calls, 1);
  EXPECT_EQ(reply->reason, std::nullopt);
  EXPECT_EQ(bridge->accountingState(),
            (MacSPPBridge::AccountingState{true, "AA-BB-CC-00-00-01", 0, 1}));
  // The channel ID comes from the device's service record, which sppRecord sets to 3 by default.
  EXPECT_EQ(world().lastChannel(device)->channelID(), 3);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] handleChannelOpened: RFCOMM channel open (negotiated MTU=672)"));
}

TEST_F(MacSPPBridgeConnectTest, ChunksFollowTheNegotiatedMTUOrTheDefault) {
  struct Case {
    std::uint16_t mtu;
    std::vector<std::size_t> chunks;
    const char* log;
  };
  // With MTU 0 the default of 672 applies, so 1500 bytes split into 672, 672 and 156; with MTU 500
  // they split evenly into three.
  for (const Case& c : {Case{0, {672, 672, 156}, "(using default chunk size=672)"},
                        Case{500, {500, 500, 500}, "(negotiated MTU=500)"}}) {
    SCOPED_TRACE(c.mtu);
    // Each case needs a fresh world and bridge, because both cases run inside one fixture.
    world().reset();
    makeBridge();
    auto config = earbuds();
    config.open.mtu = c.mtu;
    // Writes complete at once, so after 0.1 s every chunk is written and nothing stays pending.
    config.write.completion = platform::sim::WriteCompletion::Immediate;
    auto device = connectedSession(1, config);
    bridge->bridgeSend(SPPBridgeData(1500, 'x'));
    env.fastForwardBy(0.1);
    std::vector<std::size_t> sizes;
    for (auto& chunk : world().completedWrites(channel(device))) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_TRUE(logs.contains(std::string("[MacSPPBridge] handleChannelOpened: RFCOMM channel open ") + c.log));
    EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  }
}

TEST_F(MacSPPBridgeConnectTest, DataBeforeTheOpenResultConnectsTheSessionFirst) {
  auto config = earbuds();
  // The open result arrives a second late, which leaves room for data to come first.
  config.open.resultDelay = 1.0;
  auto device = world().addPairedDevice(config);
  auto reply = connect(4);
  env.runUntilIdle();
  auto ch = channel(device);
  world().deliverData(ch, {'h', 'i'});
  env.runUntilIdle();
  // The data proves the channel open: the session connects (and answers its
  // connect) before the data is handed on.
  EXPECT_EQ(events, (std::vector<std::string>{"connected 4", "reply 4 ok", "data hi 4"}));
  env.fastForwardBy(6);  // the late open result and the connect timeout change nothing
  EXPECT_EQ(events.size(), 3u);
  EXPECT_TRUE(bridge->isBridgeConnected());
}

// One refusal case: setUp prepares the world or the bridge, then a connect of the given generation
// must fail with exactly the given reason.
struct Refusal {
  const char* name;
  std::function<void(BridgeTest&)> setUp;
  SessionGeneration generation;
  std::string reason;
};
// Lets gtest print a case by its name.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class MacSPPBridgeRefusalTest : public BridgeTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MacSPPBridgeRefusalTest, AnswersWithItsText) {
  GetParam().setUp(*this);
  env.runUntilIdle();
  // Events from setUp are cleared, leaving only what the refused connect produces.
  events.clear();
  auto reply = connect(GetParam().generation);
  env.runUntilIdle();
  ASSERT_TRUE(reply->done);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->reason, GetParam().reason);
  EXPECT_EQ(reply->calls, 1);
}

DeviceConfig neverOpens() {
  auto config = earbuds();
  // No open result is ever reported, so the attempt stays in the opening state.
  config.open.resultCount = 0;
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MacSPPBridgeRefusalTest,
    ::testing::Values(
        Refusal{"GenerationZero", [](BridgeTest& t) { t.world().addPairedDevice(earbuds()); }, 0, kStaleText},
        Refusal{"OlderGeneration", [](BridgeTest& t) { t.connectedSession(5); }, 3, kStaleText},
        Refusal{"SameGenerationWhileOpening",
                [](BridgeTest& t) {
                  t.world().addPairedDevice(neverOpens());
                  // This attempt stays opening, so the next connect finds it outstanding.
                  t.connect(2);
                },
                2, "Connect already in progress"},
        Refusal{"NewerGenerationWhileOpening",
                [](BridgeTest& t) {
                  t.world().addPairedDevice(neverOpens());
                  t.connect(2);
                },
                3, "Previous RFCOMM connect is still opening"},
        Refusal{"WhileConnected", [](BridgeTest& t) { t.connectedSession(1); }, 2, "Already connected"},
        Refusal{"BluetoothOff",
                [](BridgeTest& t) {
                  t.world().addPairedDevice(earbuds());
                  // Power off here and a missing host controller below both yield the same
                  // turned-off text.
                  t.world().setPowerState(platform::bluetooth::kPowerStateOff);
                },
                1, "Bluetooth is turned off. Please enable Bluetooth in System Settings."},
        Refusal{"NoHostController",
                [](BridgeTest& t) {
                  t.world().addPairedDevice(earbuds());
                  t.world().setHostControllerPresent(false);
                },
                1, "Bluetooth is turned off. Please enable Bluetooth in System Settings."},
        Refusal{"BadServiceUUID", [](BridgeTest& t) { t.makeBridge("not-a-uuid"); }, 1, "Invalid service UUID"},
        Refusal{"NoServiceRecord",
                [](BridgeTest& t) {
                  auto config = earbuds();
                  // Without the service record the device is no candidate, so the reply reads as
                  // no devices found.
                  config.serviceRecords.clear();
                  t.world().addPairedDevice(config);
                },
                1, kNoDevicesText},
        Refusal{"ChannelIDFailure",
                [](BridgeTest& t) {
                  auto config = earbuds();
                  // The record exists, but reading its channel ID fails.
                  config.serviceRecords[0].channelIDStatus = platform::bluetooth::kIOReturnNotFound;
                  t.world().addPairedDevice(config);
                },
                1, "Could not get RFCOMM channel ID"},
        Refusal{"NoSPPDevice", [](BridgeTest&) {}, 1, kNoDevicesText},
        Refusal{"PairedButNotConnected",
                [](BridgeTest& t) { t.world().addPairedDevice(earbuds("AA", false)); }, 1, kNotConnectedText},
        Refusal{"OpenCallFails",
                [](BridgeTest& t) {
                  auto config = earbuds();
                  // The failing status appears in the reply text as hex.
                  config.open.callStatus = platform::bluetooth::kIOReturnError;
                  t.world().addPairedDevice(config);
                },
                1, "RFCOMM channel open failed: 0xE00002BC"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// With power off the bridge stops before listing candidates: there is no candidate log line, no
// open call and an empty device list.
TEST_F(MacSPPBridgeConnectTest, BluetoothOffQueriesNoDevice) {
  world().setPowerState(platform::bluetooth::kPowerStateOff);
  auto device = world().addPairedDevice(earbuds());
  connect(1);
  env.runUntilIdle();
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect: Bluetooth is OFF"));
  EXPECT_FALSE(logs.contains("[MacSPPBridge]   candidate: Quillpods (AA-BB-CC-00-00-01) connected=1"));
  EXPECT_EQ(world().openCallCount(device), 0);
  EXPECT_TRUE(bridge->bridgeAvailableDevices().empty());
}

TEST_F(MacSPPBridgeConnectTest, ConnectWithoutGenerationTakesTheNextOne) {
  world().addPairedDevice(earbuds());
  auto reply = std::make_shared<Reply>();
  // Without a generation argument the bridge takes the next one, which is 1 on a fresh bridge.
  bridge->bridgeConnect(recorder(reply, "plain"));
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"connected 1", "reply plain ok"}));
}

TEST_F(MacSPPBridgeConnectTest, ConnectWhileConnectedRetagsTheLiveSession) {
  auto device = connectedSession(1);
  // The refused connect still moves the live session to generation 2: later data carries 2, a
  // disconnect for 1 is ignored, and a disconnect for 2 ends the session.
  auto reply = connect(2);
  env.runUntilIdle();
  EXPECT_EQ(reply->reason, "Already connected");
  world().deliverData(channel(device), {'a'});
  env.runUntilIdle();
  bridge->bridgeDisconnect("requested", 1);  // no longer the session
  env.runUntilIdle();
  EXPECT_TRUE(bridge->isBridgeConnected());
  bridge->bridgeDisconnect("requested", 2);
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"connected 1", "reply 1 ok", "reply 2 Already connected", "data a 2",
                                              "disconnected requested 2"}));
}

// The session generation moves on the caller's thread before the I/O thread
// gets to the connect; a channel that closes in between must still end the
// session.
TEST_F(MacSPPBridgeConnectTest, ChannelClosingWhileTheGateMovesOnEndsTheSession) {
  auto device = connectedSession(1);
  events.clear();
  auto held = std::make_shared<platform::Semaphore>();
  // The semaphore blocks the I/O thread, so the close and the connect of 2 queue behind it;
  // signalling lets them run.
  bridge->ioThread().perform([held] { held->wait(); });
  world().deliverClosed(channel(device));
  auto reply = connect(2);
  held->signal();
  env.runUntilIdle();
  EXPECT_FALSE(bridge->isBridgeConnected());
  // The disconnect is reported under generation 2, which the connect had already taken, and the
  // connect itself is answered as stale.
  EXPECT_EQ(events, (std::vector<std::string>{"disconnected deviceDisconnected 2", "reply 2 " + std::string(kStaleText)}));
}

// An attempt a newer generation overtakes is ended and answered at once; the
// next request of the newer generation then goes through.
TEST_F(MacSPPBridgeConnectTest, SupersededAttemptIsAnsweredAndNoLongerBlocks) {
  auto device = world().addPairedDevice(neverOpens());
  auto first = connect(1);
  env.runUntilIdle();
  auto second = connect(2);
  env.runUntilIdle();
  EXPECT_EQ(first->reason, kStaleText);
  EXPECT_EQ(second->reason, "Previous RFCOMM connect is still opening");
  // The superseded attempt's channel is closed once, while the device link is left up.
  EXPECT_EQ(world().closeCallCount(channel(device)), 1);
  EXPECT_EQ(world().closeConnectionCount(device), 0);

  // A config that opens lets a retry of the same generation 2 succeed.
  world().updateConfig(device, earbuds());
  auto third = connect(2);
  env.fastForwardBy(1);
  EXPECT_TRUE(third->ok) << third->reason.value_or("");
  EXPECT_EQ(first->calls, 1);
  env.fastForwardBy(10);  // the old attempt's timeout is gone with it
  EXPECT_TRUE(bridge->isBridgeConnected());
}

TEST_F(MacSPPBridgeConnectTest, OpenThatNeverReportsTimesOutAndDropsTheLink) {
  auto device = world().addPairedDevice(neverOpens());
  auto reply = connect(1);
  // The timeout falls between 4.9 and 5.1 seconds: there is no answer at 4.9 s, and there is one
  // 0.2 s later.
  env.fastForwardBy(4.9);
  EXPECT_FALSE(reply->done);
  env.fastForwardBy(0.2);
  EXPECT_EQ(reply->reason, "Disconnected before the RFCOMM channel opened (RFCOMM connect timeout)");
  // Unlike a superseded attempt, the timeout also drops the device link.
  EXPECT_EQ(world().closeConnectionCount(device), 1);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] Connect timeout fired. channelOpen=0 isBridgeConnected=0"));
  EXPECT_EQ(events.front(), "disconnected RFCOMM connect timeout 1");
}

TEST_F(MacSPPBridgeConnectTest, ChannelReadingOpenAtTheTimeoutIsTakenAsOpened) {
  auto config = neverOpens();
  auto device = world().addPairedDevice(config);
  auto reply = connect(1);
  env.runUntilIdle();
  // The channel reads as open without any open result; at the timeout that is enough to count as
  // connected.
  world().setChannelOpen(channel(device), true);
  env.fastForwardBy(5.1);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(events, (std::vector<std::string>{"connected 1", "reply 1 ok"}));
}

TEST_F(MacSPPBridgeConnectTest, SuccessfulResultForAChannelTheCallDidNotHandBackIsAdopted) {
  auto config = earbuds();
  // The open call hands back no channel, so the result 0.1 s later is the first sign of it.
  config.open.handsBackChannel = false;
  config.open.resultDelay = 0.1;
  auto device = world().addPairedDevice(config);
  auto reply = connect(1);
  env.fastForwardBy(0.2);
  EXPECT_TRUE(reply->ok) << reply->reason.value_or("");
  // Its later events belong to the session.
  world().deliverData(channel(device), {'z'});
  env.runUntilIdle();
  EXPECT_EQ(events.back(), "data z 1");
}

TEST_F(MacSPPBridgeConnectTest, OpenFailureStatusFailsTheAttempt) {
  auto config = earbuds();
  config.open.resultStatus = platform::bluetooth::kIOReturnError;
  auto device = world().addPairedDevice(config);
  auto reply = connect(1);
  env.runUntilIdle();
  EXPECT_EQ(reply->reason, "RFCOMM channel open failed: 0xE00002BC");
  // A failed open result closes the device link once.
  EXPECT_EQ(world().closeConnectionCount(device), 1);
  EXPECT_FALSE(bridge->isBridgeConnected());
}

TEST_F(MacSPPBridgeConnectTest, OpenResultReportedTwiceConnectsOnce) {
  auto config = earbuds();
  // Two results delivered inline must still yield one connected event and one reply.
  config.open.resultCount = 2;
  config.open.resultInline = true;
  world().addPairedDevice(config);
  auto reply = connect(1);
  env.fastForwardBy(1);
  EXPECT_EQ(events, (std::vector<std::string>{"connected 1", "reply 1 ok"}));
}

}  // namespace
}  // namespace earlink::bridge::testing
