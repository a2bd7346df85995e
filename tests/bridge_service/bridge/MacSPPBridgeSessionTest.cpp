/*
 * Tests the bridge's session lifecycle against the simulated world: RFCOMM opens and the single
 * retry after a requested disconnect, waiting for an old channel to close, and the transmit queue
 * with its pending-count reports. It also covers wedge detection on rejected writes, data from
 * stale channels, device discovery and teardown. Each test drives public calls keyed by session
 * generation, advances the simulated clock, and compares recorded events, log lines and simulator
 * counters. countPendingEvents hooks the pending-count handler so tests can compare the exact
 * sequence of reported counts.
 */
#include <atomic>

#include "platform/foundation/Dispatch.h"

#include "tests/bridge_service/bridge/BridgeTestFixture.h"

namespace earlink::bridge::testing {
namespace {

using platform::sim::ClosedCallback;
using platform::sim::WriteCompletion;

class MacSPPBridgeSessionTest : public BridgeTest {
 public:
  void countPendingEvents() {
    // The handler reads bridgePendingTxCount when the report runs, not when the count changed,
    // which the burst test depends on.
    bridge->setPendingCountChangedHandler([this] { pendingEvents.push_back(bridge->bridgePendingTxCount()); });
  }
  std::vector<std::int64_t> pendingEvents;
};

// For both one and two requested disconnects, exactly one retry happens: three opens in total
// (session 1's, the refused one, and the retry).
TEST_F(MacSPPBridgeSessionTest, RequestedDisconnectLetsTheNextOpenRetryOnce) {
  struct Case {
    const char* name;
    int requestedDisconnects;
  };
  for (const Case& c : {Case{"one disconnect", 1}, Case{"a repeated disconnect", 2}}) {
    SCOPED_TRACE(c.name);
    world().reset();
    makeBridge();
    auto device = connectedSession(1);
    for (int i = 0; i < c.requestedDisconnects; ++i) bridge->bridgeDisconnect("requested", 1);
    auto refusing = world().config(device);
    // Status 913 makes the simulated open fail; the bridge reports it as 0x00000391.
    refusing.open.resultStatus = 913;
    world().updateConfig(device, refusing);
    auto reply = connect(2);
    env.runUntilIdle();
    // The reply is still pending because the refused open is waiting for its retry rather than
    // failing.
    EXPECT_FALSE(reply->done);
    // Restores the default config before the retry fires, so the retry's open succeeds within 0.3
    // s.
    world().updateConfig(device, earbuds());
    env.fastForwardBy(0.3);
    EXPECT_TRUE(reply->ok) << reply->reason.value_or("");
    EXPECT_EQ(world().openCallCount(device), 3);
    EXPECT_TRUE(logs.contains("retry fired generation=2 retiredOpen=2 reason=status-913"));
  }
}

TEST_F(MacSPPBridgeSessionTest, WithoutARequestedDisconnectTheOpenIsNotRetried) {
  auto device = connectedSession(1);
  // A "noReply" disconnect does not enable the retry: the refused open fails the reply, and only
  // two opens occur.
  bridge->bridgeDisconnect("noReply", 1);
  auto refusing = world().config(device);
  refusing.open.resultStatus = 913;
  world().updateConfig(device, refusing);
  auto reply = connect(2);
  env.fastForwardBy(0.5);
  EXPECT_EQ(reply->reason, "RFCOMM channel open failed: 0x00000391");
  EXPECT_EQ(world().openCallCount(device), 2);
}

TEST_F(MacSPPBridgeSessionTest, ConnectWaitsForTheOldChannelToClose) {
  struct Case {
    const char* name;
    ClosedCallback callback;
    bool staysOpen;
    bool connects;
    const char* log;
  };
  // The old channel closes later, never reports its close, or never reports and stays open. Only
  // the last case makes the new connect fail.
  for (const Case& c : {Case{"closed later", ClosedCallback::Later, false, true, nullptr},
                        Case{"no close report", ClosedCallback::Never, false, true,
                             "[MacSPPBridge] RFCOMM close callback missing; using settled, non-open channel readiness"},
                        Case{"still open", ClosedCallback::Never, true, false, nullptr}}) {
    SCOPED_TRACE(c.name);
    world().reset();
    makeBridge();
    auto config = earbuds();
    config.close = {c.callback, c.staysOpen};
    auto device = connectedSession(1, config);
    // Both requests reach the I/O thread before the old channel can report.
    auto held = std::make_shared<platform::Semaphore>();
    bridge->ioThread().perform([held] { held->wait(); });
    bridge->bridgeDisconnect("requested", 1);
    auto reply = connect(2);
    held->signal();
    // By 0.5 s the new connect is waiting on the old channel. By 1.1 s the wait has either ended
    // with a connect or timed out.
    env.fastForwardBy(0.5);
    EXPECT_TRUE(logs.contains("[MacSPPBridge] Waiting for the previous RFCOMM channel to close"));
    env.fastForwardBy(0.6);
    ASSERT_TRUE(reply->done);
    EXPECT_EQ(reply->ok, c.connects) << reply->reason.value_or("");
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log));
    }
    if (!c.connects) {
      EXPECT_EQ(reply->reason, "RFCOMM previous channel close timeout");
      // On timeout, the bridge ends session 2 with a disconnected event before replying, and never
      // issues a second open.
      EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
                (std::vector<std::string>{"disconnected RFCOMM previous channel close timeout 2",
                                          "reply 2 RFCOMM previous channel close timeout"}));
      EXPECT_EQ(world().openCallCount(device), 1);
    }
  }
}

TEST_F(MacSPPBridgeSessionTest, ChannelClosedByTheEarbudsEndsTheSessionWithoutArmingTheGate) {
  auto device = connectedSession(1);
  // A close reported by the earbuds ends the session as deviceDisconnected and sets no close wait,
  // so the next connect proceeds at once.
  world().deliverClosed(channel(device));
  env.runUntilIdle();
  EXPECT_EQ(events.back(), "disconnected deviceDisconnected 1");
  EXPECT_TRUE(logs.contains("[MacSPPBridge] rfcommChannelClosed delegate called"));
  auto reply = connect(2);
  env.runUntilIdle();
  EXPECT_TRUE(reply->ok);
  EXPECT_FALSE(logs.contains("[MacSPPBridge] Waiting for the previous RFCOMM channel to close"));
}

TEST_F(MacSPPBridgeSessionTest, RejectedWriteWhileTheLinkReadsConnectedRaisesTheWedgeOnTheIOThread) {
  struct Case {
    platform::bluetooth::IOReturn refusal;
    bool wedge;
  };
  // Only kWriteRejectedStatus raises the wedge. Another error status is just logged and the
  // session stays connected. In both cases the rejected packet leaves the pending count at 0.
  for (const Case& c : {Case{MacSPPBridge::kWriteRejectedStatus, true},
                        Case{platform::bluetooth::kIOReturnError, false}}) {
    SCOPED_TRACE(c.refusal);
    world().reset();
    makeBridge();
    countPendingEvents();
    // Atomics, because the handler runs on the I/O thread while the test reads them on its own
    // thread.
    std::atomic<int> wedges{0};
    std::atomic<bool> onIOThread{false};
    std::string wedgeReason;
    SessionGeneration wedgeGeneration = 0;
    bridge->setWedgeSuspectedHandler([&](const std::string& reason, SessionGeneration g) {
      onIOThread = bridge->ioThread().isCurrent();
      wedgeReason = reason;
      wedgeGeneration = g;
      wedges++;
    });
    auto device = connectedSession(7);
    // Manual completion keeps a write pending until the test completes it. Here the write is
    // refused with c.refusal instead.
    world().setWriteBehaviour(channel(device), {WriteCompletion::Manual, c.refusal});
    bridge->bridgeSend({'x'});
    env.runUntilIdle();
    EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
    if (c.wedge) {
      EXPECT_EQ(wedges.load(), 1);
      EXPECT_TRUE(onIOThread);
      EXPECT_EQ(wedgeReason, "SPP write rejected while the link still read connected (0xE00002E7)");
      // The wedge carries the generation of the session whose write was rejected (7). That session
      // is then disconnected and its link closed once.
      EXPECT_EQ(wedgeGeneration, 7u);
      EXPECT_EQ(events.back(), "disconnected RFCOMM write failed: 0xE00002E7 7");
      EXPECT_EQ(world().closeConnectionCount(device), 1);
    } else {
      EXPECT_EQ(wedges.load(), 0);
      EXPECT_TRUE(bridge->isBridgeConnected());
      EXPECT_TRUE(logs.contains("[MacSPPBridge] RFCOMM writeAsync rejected: 0xE00002BC"));
    }
  }
}

TEST_F(MacSPPBridgeSessionTest, ClearingPendingOutputKeepsOnlyThePacketInFlight) {
  countPendingEvents();
  auto device = connectedSession(1);
  for (std::uint8_t c : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) bridge->bridgeSend({c});
  env.runUntilIdle();
  // All four sends are counted, but the channel holds only one write at a time, so three wait in
  // the bridge's queue.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 4);
  ASSERT_EQ(world().pendingWrites(channel(device)).size(), 1u);
  bridge->bridgeClearPendingOutput();
  env.runUntilIdle();
  // Clearing drops the three queued packets and keeps the one already handed to the channel, so
  // the count is 1 until it completes.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 1);
  world().completeWrite(channel(device));
  env.fastForwardBy(0.1);
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  EXPECT_EQ(pendingEvents.back(), 0);
  // Only the in-flight packet {1} ever reaches the earbuds.
  EXPECT_EQ(world().completedWrites(channel(device)), (std::vector<std::vector<std::uint8_t>>{{1}}));
}

TEST_F(MacSPPBridgeSessionTest, SendsQueuedWhileTheChannelOpensWaitForTheOpen) {
  auto config = earbuds();
  // The open completes after 1 s, and writes complete at once after that.
  config.open.resultDelay = 1.0;
  config.write.completion = WriteCompletion::Immediate;
  auto device = world().addPairedDevice(config);
  auto reply = connect(1);
  env.runUntilIdle();
  bridge->bridgeSend({'e', 'a', 'r', 'l', 'y'});
  // Halfway through the open, the early send is counted but not yet written to the channel.
  env.fastForwardBy(0.5);
  EXPECT_TRUE(world().pendingWrites(channel(device)).empty());
  EXPECT_EQ(bridge->bridgePendingTxCount(), 1);
  // After the open at 1.0 s, the held packet is written and completes, bringing the count back to
  // 0.
  env.fastForwardBy(0.6);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(world().completedWrites(channel(device)),
            (std::vector<std::vector<std::uint8_t>>{{'e', 'a', 'r', 'l', 'y'}}));
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
}

TEST_F(MacSPPBridgeSessionTest, ABurstOfSendsIsReportedOnceWithItsFinalCount) {
  countPendingEvents();
  auto device = connectedSession(1);
  env.runUntilIdle();
  pendingEvents.clear();
  // The main queue does not run between the sends: one report waits there
  // and reads the count when it runs.
  for (int i = 0; i < 1000; ++i) bridge->bridgeSend({'x'});
  env.runUntilIdle();
  EXPECT_EQ(pendingEvents, (std::vector<std::int64_t>{1000}));

  // Each completion after that is reported when the main queue next runs.
  ASSERT_TRUE(world().completeWrite(channel(device)));
  env.runUntilIdle();
  EXPECT_EQ(pendingEvents, (std::vector<std::int64_t>{1000, 999}));
  bridge->bridgeClearPendingOutput();
  env.runUntilIdle();
  // After the clear, only the in-flight packet is left, so the single report reads 1.
  EXPECT_EQ(pendingEvents, (std::vector<std::int64_t>{1000, 999, 1}));
}

TEST_F(MacSPPBridgeSessionTest, SendAfterADisconnectQueuesNothingButStillReports) {
  countPendingEvents();
  auto device = connectedSession(1);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  pendingEvents.clear();
  bridge->bridgeSend({'x'});
  env.runUntilIdle();
  // A send after the session ends is dropped, but a report still runs and reads 0.
  EXPECT_EQ(pendingEvents, (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(world().pendingWrites(channel(device)).empty());
}

TEST_F(MacSPPBridgeSessionTest, EmptySendIsNotCounted) {
  countPendingEvents();
  auto device = connectedSession(1);
  // An empty payload is not queued or counted, yet the pending-count report still fires with 0.
  bridge->bridgeSend({});
  env.fastForwardBy(0.1);
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  EXPECT_EQ(pendingEvents.back(), 0);
  EXPECT_TRUE(world().pendingWrites(channel(device)).empty());
}

TEST_F(MacSPPBridgeSessionTest, SecondDisconnectMayStillDropTheLink) {
  auto device = connectedSession(1);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  // A plain requested disconnect ends the session but leaves the Bluetooth link up.
  EXPECT_TRUE(device->isConnected());
  // The dropping variant with the same generation still closes the link once, without a second
  // disconnected event.
  bridge->bridgeDisconnectDroppingLink("requested", 1);
  env.runUntilIdle();
  EXPECT_FALSE(device->isConnected());
  EXPECT_EQ(world().closeConnectionCount(device), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected requested 1"), 1);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] Dropped the Bluetooth link to Quillpods (AA-BB-CC-00-00-01) (requested): "
                            "rc=0x00000000"));
}

TEST_F(MacSPPBridgeSessionTest, DisconnectOfAnOlderGenerationChangesNothing) {
  auto device = connectedSession(3);
  // Generation 2 is older than the live session 3, so the request is ignored and the channel is
  // not closed.
  bridge->bridgeDisconnectDroppingLink("requested", 2);
  env.runUntilIdle();
  EXPECT_TRUE(bridge->isBridgeConnected());
  EXPECT_EQ(world().closeCallCount(channel(device)), 0);
}

TEST_F(MacSPPBridgeSessionTest, DataOnTheChannelJustClosedKeepsItsGenerationAndStaleChannelsLogOnce) {
  auto device = connectedSession(1);
  auto first = channel(device);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  world().deliverData(first, {'l', 'a', 't', 'e'});
  env.runUntilIdle();
  // Data arriving on the channel just closed is still delivered, tagged with its generation 1.
  EXPECT_EQ(events.back(), "data late 1");

  auto reply = connect(2);
  env.runUntilIdle();
  ASSERT_TRUE(reply->ok);
  events.clear();
  // Once session 2 is open, data and the close from the first channel are dropped without events.
  // Three stale deliveries produce a single warning line, carrying the first delivery's 3 bytes.
  world().deliverData(first, {'o', 'l', 'd'});
  world().deliverData(first, {'o', 'l', 'd'});
  world().deliverClosed(first);
  env.runUntilIdle();
  EXPECT_TRUE(events.empty());
  auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Dropping stale RFCOMM channel") != std::string::npos; }),
            1);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] WARNING: Dropping stale RFCOMM channel data (3 bytes)"));
}

TEST_F(MacSPPBridgeSessionTest, StartReportsConnectedEarbudsOnceAndWatchesTheirDisconnection) {
  auto device = world().addPairedDevice(earbuds());
  bridge->start();
  // The second start registers nothing new: there is one connect registration and one disconnect
  // watch for the device.
  bridge->start();
  env.runUntilIdle();
  EXPECT_EQ(world().connectRegistrationCount(), 1);
  EXPECT_EQ(world().disconnectRegistrationCount(device), 1);
  world().setConnected(device, false);
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(device connected {"name":"Quillpods","address":"AA-BB-CC-00-00-01","isConnected":true})",
                        R"(device disconnected {"name":"Quillpods","address":"AA-BB-CC-00-00-01","isConnected":false})"}));
}

TEST_F(MacSPPBridgeSessionTest, LateServiceRecordIsPickedUpByTheOneRecheck) {
  struct Case {
    const char* name;
    double recordAfter;
    bool reported;
  };
  // The device connects without an SPP record. A record added at 0.5 s is caught by the single
  // recheck, while one added at 1.5 s is not, so the recheck falls between the two.
  for (const Case& c : {Case{"record in time", 0.5, true}, Case{"record too late", 1.5, false}}) {
    SCOPED_TRACE(c.name);
    world().reset();
    makeBridge();
    events.clear();
    bridge->start();
    env.runUntilIdle();
    auto config = earbuds("AA", false);
    config.serviceRecords.clear();
    auto device = world().addPairedDevice(config);
    world().setConnected(device, true);
    env.fastForwardBy(c.recordAfter);
    world().updateConfig(device, earbuds("AA", true));
    env.fastForwardBy(2);
    EXPECT_EQ(events.size(), c.reported ? 1u : 0u);
  }
}

TEST_F(MacSPPBridgeSessionTest, AvailableDevicesListsEveryPairedSPPDeviceInOrder) {
  // A config with only an SPP record has no name or address, and is listed as "Unknown" with an
  // empty address.
  platform::sim::DeviceConfig anonymous;
  anonymous.serviceRecords = {sppRecord()};
  world().addPairedDevice(earbuds("AA", true));
  auto other = earbuds("BB", false);
  // BB without an SPP record is left out, so only two of the three paired devices are listed, in
  // pairing order.
  other.serviceRecords.clear();
  world().addPairedDevice(other);
  world().addPairedDevice(anonymous);
  auto list = bridge->bridgeAvailableDevices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dump(), R"({"name":"Quillpods","address":"AA","isConnected":true})");
  EXPECT_EQ(list[1].dump(), R"({"name":"Unknown","address":"","isConnected":false})");
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeAvailableDevices: 2 paired SPP devices"));
}

TEST_F(MacSPPBridgeSessionTest, PlainHandlerReplacesTheSessionOne) {
  auto device = connectedSession(1);
  std::vector<std::string> plain;
  // Setting a plain data handler takes data away from the session: the last event stays "reply 1
  // ok" instead of a data event.
  bridge->setDataReceivedHandler([&](const SPPBridgeData& data) { plain.emplace_back(data.begin(), data.end()); });
  world().deliverData(channel(device), {'p'});
  env.runUntilIdle();
  EXPECT_EQ(plain, (std::vector<std::string>{"p"}));
  EXPECT_EQ(events.back(), "reply 1 ok");
}

TEST_F(MacSPPBridgeSessionTest, GoingAwayClosesTheLinkAndStopsItsThread) {
  auto device = connectedSession(1);
  bridge->start();
  env.runUntilIdle();
  auto ch = channel(device);
  auto io = bridge->ioThread().thread();
  // Destroying the bridge closes the channel and the link, removes the connect registration and
  // stops the I/O thread.
  bridge.reset();
  env.runUntilIdle();
  EXPECT_FALSE(io->isExecuting());
  EXPECT_EQ(world().closeCallCount(ch), 1);
  EXPECT_FALSE(device->isConnected());
  EXPECT_EQ(world().connectRegistrationCount(), 0);
}

TEST_F(MacSPPBridgeSessionTest, BridgeThatNeverStartedStillStopsItsThread) {
  // Even without start or any session, destroying the bridge stops its I/O thread.
  auto io = bridge->ioThread().thread();
  bridge.reset();
  env.runUntilIdle();
  EXPECT_FALSE(io->isExecuting());
}

}  // namespace
}  // namespace earlink::bridge::testing
