// What the host's calls do: connect generations, disconnects, sends and the
// pending count.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/XPCServices.h"
#include "tests/SPPBridgeClient/BridgeClientTestSupport.h"

namespace earlink::bridge {
namespace {

using testsupport::BridgeClientTest;

// The host's session 7 is connected; then it asks for a connect.
struct ConnectCase {
  // Becomes the test name through PrintTo and through the name generator of the instantiation
  // below.
  const char* name;
  // When true, the host disconnects session 7 itself before it asks for the connect.
  bool hostClosedSession;
  std::optional<SessionGeneration> generation;  // none: bridgeConnectWithCompletion:
  std::vector<std::string> serviceGets;         // after start
  // Whether isBridgeConnected and connectedDeviceAddress still report session 7 right after the
  // connect call returns.
  bool mirrorsKept;
  std::vector<std::string> hostSees;            // once the service stays silent
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class BridgeClientConnectTest : public BridgeClientTest, public ::testing::WithParamInterface<ConnectCase> {};

// Session 7 is set up first and its host lines are taken away, so the final check sees only what
// this connect produced.
TEST_P(BridgeClientConnectTest, AConnectRefusesOlderGenerationsReusesTheCurrentAndAdoptsNewerOnes) {
  const ConnectCase& c = GetParam();
  startBridge();
  connectSession(7);
  host.take();
  if (c.hostClosedSession) bridge->bridgeDisconnect("requested", 7);
  env.runUntilIdle();
  // Service calls made up to here are left out of the comparison below, which looks only at calls
  // the connect caused.
  const std::size_t callsBefore = service()->calls().size();

  auto completion = host.completion("connect");
  if (c.generation) {
    bridge->bridgeConnect(*c.generation, completion);
  } else {
    bridge->bridgeConnect(completion);
  }
  // Completions never run inside the call.
  EXPECT_TRUE(host.lines().empty());
  // Checked before the queue runs, so these show what the connect changes at once: a newer
  // generation, or none given, clears the mirrors inside the call, while the current or an older
  // one leaves them.
  EXPECT_EQ(bridge->isBridgeConnected(), c.mirrorsKept);
  EXPECT_EQ(bridge->connectedDeviceAddress().has_value(), c.mirrorsKept);
  env.runUntilIdle();

  auto calls = service()->calls();
  // Compares only the calls after callsBefore, which is the index where this connect's calls
  // begin.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
            c.serviceGets);
  EXPECT_EQ(host.take(), c.hostSees);
}

// With 7 current: asking for 6 sends nothing and is refused as stale; asking for 7 sends connect 7
// and keeps the mirrors; 8, or no generation at all, sends connect 8 and drops them. Once the host
// has closed 7, asking for 7 again is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeClientConnectTest,
    ::testing::Values(
        ConnectCase{"Older", false, 6, {}, true, {"connect NO \"Stale connection generation\""}},
        ConnectCase{"Current", false, 7, {"connect 7"}, true, {}},
        ConnectCase{"Newer", false, 8, {"connect 8"}, false, {}},
        ConnectCase{"NoneGivenTakesTheNextOne", false, std::nullopt, {"connect 8"}, false, {}},
        // A closed session's generation is spent: reconnecting it would
        // report success for a connection the host never gets to see.
        ConnectCase{"CurrentButClosedByTheHost", true, 7, {}, false, {"connect NO \"Stale connection generation\""}},
        ConnectCase{"NewerAfterTheHostClosed", true, 8, {"connect 8"}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The service ends session 7 on its own, first by reporting it disconnected and then by sending
// the disconnect event.
TEST_F(BridgeClientTest, AConnectForASessionTheServiceEndedIsRefusedAsStale) {
  startBridge();
  connectSession(7);
  service()->client()->bridgeStateChangedWithIsConnected(false, std::nullopt, 7);
  service()->client()->bridgeDidDisconnectWithReason("deviceDisconnected", 7);
  env.runUntilIdle();
  bridge->bridgeConnect(7, host.completion("again"));
  env.runUntilIdle();
  // Only the first connect 7 was ever sent, so the refusal was decided inside the bridge without
  // asking the service.
  EXPECT_EQ(service()->count("connect 7"), 1u);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"connected 7", "connect 7 YES nil",
                                                   "disconnected deviceDisconnected 7",
                                                   "again NO \"Stale connection generation\""}));
}

// Three connects are held by the fake service until answered, so each refusal text below is chosen
// by the test and must reach the host exactly as given.
TEST_F(BridgeClientTest, TheServicesReplyReachesTheHostUnchanged) {
  startBridge();
  for (SessionGeneration g : {1u, 2u, 3u}) bridge->bridgeConnect(g, host.completion(fmt::format("connect {}", g)));
  env.runUntilIdle();
  service()->answerConnect(1, false, "Already connected");
  service()->answerConnect(2, false, "The SPP connect did not complete within 15 seconds");
  service()->answerConnect(3, false, "Bluetooth is turned off. Please enable Bluetooth in System Settings.");
  env.runUntilIdle();
  EXPECT_EQ(host.take(),
            (std::vector<std::string>{
                "connect 1 NO \"Already connected\"",
                "connect 2 NO \"The SPP connect did not complete within 15 seconds\"",
                "connect 3 NO \"Bluetooth is turned off. Please enable Bluetooth in System Settings.\"",
            }));
}

// The connect is already held by the service when its process is terminated.
TEST_F(BridgeClientTest, AConnectWhoseConnectionBreaksGetsExactlyOneCompletion) {
  startBridge();
  bridge->bridgeConnect(5, host.completion("connect 5"));
  env.runUntilIdle();
  // A handle to the dying service is kept so its late answer can still be attempted after the
  // connection is gone.
  auto dying = service();
  terminateService();
  // The dying process's late answer goes nowhere.
  dying->answerConnect(5, true, std::nullopt);
  // Thirty seconds pass so that any timer able to produce a second completion would have fired
  // before the check.
  env.fastForwardBy(30);
  EXPECT_EQ(host.take(), std::vector<std::string>{"connect 5 NO \"The Bluetooth bridge service is unavailable\""});
  // The failure is logged once, so the broken connection gives one log line as well as one
  // completion.
  EXPECT_EQ(loggedCount("[SPPBridgeXPCProxy] connect failed to reach the bridge service: "), 1u);
}

TEST_F(BridgeClientTest, AConnectWithoutAServiceOrWhileAReconnectWaitsFailsAsUnavailable) {
  startBridge();
  terminateService();
  // The reconnect waits 1 s: nothing to send to.
  bridge->bridgeConnect(5, host.completion("waiting"));
  env.runUntilIdle();
  EXPECT_EQ(host.take(), std::vector<std::string>{"waiting NO \"The Bluetooth bridge service is unavailable\""});
  // Still one launch: the connect made while the reconnect waits does not start a service.
  EXPECT_EQ(services.launches(), 1u);

  // No such service at all: the connection cannot be made.
  platform::sim::XPCServices::uninstall(std::string(kSPPBridgeXPCServiceName));
  // After the one-second wait the reconnect finds no service installed under that name.
  env.fastForwardBy(1);
  bridge->bridgeConnect(6, host.completion("nobody"));
  env.runUntilIdle();
  EXPECT_EQ(host.take(), std::vector<std::string>{"nobody NO \"The Bluetooth bridge service is unavailable\""});
}

// The first paging connect knows no address yet and sends nil; the service then reports AA:BB
// connected and then disconnected.
TEST_F(BridgeClientTest, APagingConnectNamesTheLastEarbudsTheServiceReportedConnected) {
  startBridge();
  bridge->bridgeConnectPagingIfNeeded(5, host.completion("page 5"));
  env.runUntilIdle();
  service()->client()->bridgeStateChangedWithIsConnected(true, "AA:BB", 5);
  service()->client()->bridgeStateChangedWithIsConnected(false, std::nullopt, 5);
  service()->answerConnect(5, true, std::nullopt);
  env.runUntilIdle();
  bridge->bridgeConnectPagingIfNeeded(6, host.completion("page 6"));
  env.runUntilIdle();
  EXPECT_EQ(service()->calls(), (std::vector<std::string>{"start", "connectPaging 5 nil",
                                                          "connectPaging 6 \"AA:BB\""}));
  // Only generation 5 was answered, so the paging connect for 6 is still held and has no
  // completion yet.
  EXPECT_EQ(host.take(), std::vector<std::string>{"page 5 YES nil"});
}

TEST_F(BridgeClientTest, ADisconnectClosesTheSessionAtOnceAndIsSentOnlyForTheCurrentGeneration) {
  startBridge();
  connectSession(8);
  // Generation 7 is not the current one (8 is), so the session stays connected and no disconnect
  // is sent for it.
  bridge->bridgeDisconnect("requested", 7);
  EXPECT_TRUE(bridge->isBridgeConnected());
  bridge->bridgeDisconnectDroppingLink("requested", 8);
  // Checked without running the queue: dropping the current session clears the mirrors inside the
  // call.
  EXPECT_FALSE(bridge->isBridgeConnected());
  EXPECT_EQ(bridge->connectedDeviceAddress(), std::nullopt);
  connectSession(9);
  // With no generation given, the disconnect is sent for the current session, 9.
  bridge->bridgeDisconnect("requested");
  env.runUntilIdle();
  auto calls = service()->calls();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "connect 8", "disconnectDroppingLink requested 8", "connect 9",
                                             "disconnect requested 9"}));
}

TEST_F(BridgeClientTest, ClearPendingOutputGoesToTheService) {
  startBridge();
  bridge->bridgeClearPendingOutput();
  env.runUntilIdle();
  EXPECT_EQ(service()->calls(), (std::vector<std::string>{"start", "clearPendingOutput"}));
}

// Copies the characters of a text into bridge data, so "bb" becomes two bytes.
SPPBridgeData bytes(const std::string& text) { return SPPBridgeData(text.begin(), text.end()); }

TEST_F(BridgeClientTest, SendsAreNumberedInOrderAndStartAgainAtOneOnTheNextConnection) {
  startBridge();
  for (const char* text : {"a", "bb", "ccc"}) bridge->bridgeSend(bytes(text));
  env.runUntilIdle();
  using Send = testsupport::FakeBridgeService::Send;
  EXPECT_EQ(service()->sends(), (std::vector<Send>{{bytes("a"), 1}, {bytes("bb"), 2}, {bytes("ccc"), 3}}));
  // Three, because the service has reported no pending count yet and every send made so far counts
  // as in flight.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 3);

  terminateService();
  // Terminating the service resets the pending count to zero at once.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  // Dropped while the reconnect waits, without using up a number.
  bridge->bridgeSend(bytes("lost"));
  env.fastForwardBy(1);
  bridge->bridgeSend(bytes("d"));
  env.runUntilIdle();
  EXPECT_EQ(service()->sends(), (std::vector<Send>{{bytes("d"), 1}}));
  // The one send on the new connection is counted, and it was numbered 1 again.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 1);
}

// The data of one send travels in one message, and a message has a size
// limit: a larger send never leaves, and the host must not count it as
// pending.
TEST_F(BridgeClientTest, ASendLargerThanAMessageMayCarryIsLoggedAndUsesUpNoNumber) {
  startBridge();
  bridge->bridgeSend(bytes("a"));
  // A payload of kMaxFramePayload bytes cannot fit into one message here, so this send fails and
  // is logged.
  bridge->bridgeSend(SPPBridgeData(platform::xpc::kMaxFramePayload, 0x55));
  // Checked before the queue runs: the oversized send was rejected inside the call and never
  // counted as pending.
  EXPECT_EQ(bridge->bridgePendingTxCount(), 1);
  bridge->bridgeSend(bytes("b"));
  env.runUntilIdle();
  using Send = testsupport::FakeBridgeService::Send;
  // "b" receives number 2, so the failed send used up no number between "a" and "b".
  EXPECT_EQ(service()->sends(), (std::vector<Send>{{bytes("a"), 1}, {bytes("b"), 2}}));
  EXPECT_EQ(bridge->bridgePendingTxCount(), 2);
  EXPECT_EQ(loggedCount("[SPPBridgeXPCProxy] XPC call failed: "), 1u);
}

// Four threads each make 50 sends at once, 200 in all; each sequence number must equal the
// position of its send at the service.
TEST_F(BridgeClientTest, ConcurrentSendsReachTheServiceInSequenceOrder) {
  startBridge();
  constexpr int kThreads = 4;
  constexpr int kSends = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kSends; ++i) bridge->bridgeSend(bytes(fmt::format("{}.{}", t, i)));
    });
  }
  for (auto& thread : threads) thread.join();
  env.runUntilIdle();
  auto sends = service()->sends();
  // ASSERT stops the test here, so the loop below never indexes past a shorter list.
  ASSERT_EQ(sends.size(), static_cast<std::size_t>(kThreads * kSends));
  // Sequences 1 to 200 arriving in order show that numbering and queueing happen as one step for
  // each send.
  for (std::size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(sends[i].sequence, i + 1);
}

// The pending count is the amount the service holds plus the sends it has not seen yet: after
// three sends, a report of 1 held with 2 seen gives 1 + (3 - 2) = 2.
TEST_F(BridgeClientTest, ThePendingCountAddsUnseenSendsToWhatTheServiceHolds) {
  startBridge();
  for (int i = 0; i < 3; ++i) bridge->bridgeSend(bytes("x"));
  service()->client()->bridgePendingTxCountChanged(1, 2);
  env.runUntilIdle();
  EXPECT_EQ(bridge->bridgePendingTxCount(), 2);
  // Older than what is held: ignored.
  service()->client()->bridgePendingTxCountChanged(5, 1);
  env.runUntilIdle();
  EXPECT_EQ(bridge->bridgePendingTxCount(), 2);
  // 0 held with all 3 seen gives 0 + (3 - 3) = 0.
  service()->client()->bridgePendingTxCountChanged(0, 3);
  env.runUntilIdle();
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  // A sendsSeen above the sends made counts nothing in flight.
  service()->client()->bridgePendingTxCountChanged(2, 9);
  env.runUntilIdle();
  EXPECT_EQ(bridge->bridgePendingTxCount(), 2);
}

// Asking for the device list before start answers empty but already creates the connection object,
// as the test peer shows.
TEST_F(BridgeClientTest, AskingForTheDeviceListOpensTheConnectionAndAnswersTheServicesLastList) {
  EXPECT_TRUE(bridge->bridgeAvailableDevices().empty());
  EXPECT_TRUE(SPPBridgeXPCProxyTestPeer::connection(*bridge));
  env.runUntilIdle();
  // Nothing was sent yet, so no service had to be launched.
  EXPECT_EQ(services.launches(), 0u);

  // Starting is the first message, so it causes the one launch.
  startBridge();
  ASSERT_EQ(services.launches(), 1u);
  service()->client()->availableDevicesChanged({testsupport::earbuds("AA:BB", false)});
  env.runUntilIdle();
  // The answer is the last list the service reported, here the one AA:BB entry.
  EXPECT_EQ(bridge->bridgeAvailableDevices(), SPPBridgeDeviceList{testsupport::earbuds("AA:BB", false)});
}

}  // namespace
}  // namespace earlink::bridge
