/*
 * Tests the service host that sits between a client connection and the bridge. Messages arrive on
 * a serial queue that stands in for the connection; the host acts on the bridge, and its replies
 * and pushed events land in a RecordingClient whose log the tests compare line by line. The
 * fixture posts each message through onConnection and then drains all work, so each expectation
 * sees the full, ordered effect of one message. The tests fix the order of state pushes, replies
 * and device lists around connects and disconnects, the connect watchdog, pending-write reports,
 * the wiring to the wedge detector, and the thread each event comes from.
 */
#include "bridge_service/SPPBridgeXPCHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge_service/MacSPPBridge.h"
#include "bridge_service/SPPBridgeWedgeDetector.h"
#include "platform/foundation/Dispatch.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "tests/bridge_service/host/RecordingClient.h"
#include "tests/bridge_service/host/SimWorlds.h"

namespace earlink::bridge {
namespace {

using testing::bluetoothOutput;
using testing::earbuds;
using testing::RecordingClient;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The pending-count event name, filtered out where a test checks only the session's events.
constexpr const char* kPendingReport = "bridgePendingTxCountChanged";
constexpr const char* kBudsAddress = "AA-BB-CC-DD-EE-01";
// Device dumps as the client logs them, for the earbuds read as connected and as disconnected.
const std::string kBudsConnected = R"({"name":"Quillpods","address":"AA-BB-CC-DD-EE-01","isConnected":true})";
const std::string kBudsDisconnected = R"({"name":"Quillpods","address":"AA-BB-CC-DD-EE-01","isConnected":false})";

// Holds the bridge's I/O thread in a platform wait, so that a connect the
// bridge hands there cannot finish until the test lets it go.
class IOThreadStall {
 public:
  explicit IOThreadStall(MacSPPBridge& bridge) : gate_(std::make_shared<platform::Semaphore>()) {
    // The wait is queued on the I/O thread, so whatever the bridge posts there afterwards waits
    // until release signals; the block holds its own shared_ptr, so the semaphore outlives this
    // object if needed.
    bridge.ioThread().perform([gate = gate_] { gate->wait(); });
  }
  ~IOThreadStall() { release(); }
  void release() {
    // The flag makes release run once, so an explicit release followed by the destructor signals
    // only one time.
    if (released_) return;
    released_ = true;
    gate_->signal();
  }

 private:
  std::shared_ptr<platform::Semaphore> gate_;
  bool released_ = false;
};

class XPCHostTest : public ::testing::Test {
 protected:
  // The host is released and the queue drained while env and worlds still exist, so the timers and
  // listeners it tears down are still there to remove.
  ~XPCHostTest() override {
    host.reset();
    env.runUntilIdle();
  }

  // Delivers a message the way the connection does: on its serial queue.
  void onConnection(std::function<void(SPPBridgeXPCHost&)> message) {
    // The block holds its own copy of the host pointer, so the host stays alive until the message
    // has run.
    connection->async([host = host, message = std::move(message)] { message(*host); });
    env.runUntilIdle();
  }

  void start() {
    onConnection([this](SPPBridgeXPCHost& h) { h.startWithReply(client->reply()); });
  }

  // Connects generation g to the earbuds and forgets the events it caused.
  void connect(SessionGeneration g) {
    // The log is cleared only after the bridge reads connected, so the caller's expectations see
    // only what its later messages cause.
    onConnection([this, g](SPPBridgeXPCHost& h) { h.connectWithGeneration(g, client->connectReply()); });
    ASSERT_TRUE(host->bridge()->isBridgeConnected());
    client->clear();
  }

  platform::testing::Environment env;
  testing::SimWorlds worlds;
  // A serial queue standing in for the connection's message queue.
  std::shared_ptr<platform::Queue> connection = platform::Queue::makeSerial("test.xpc-connection");
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  // Every reply and push from the host goes to this client.
  std::shared_ptr<SPPBridgeXPCHost> host = SPPBridgeXPCHost::make(client);
};

// The host is registered with the runtime under its own name and conforms to both the service
// protocol and NSObject.
TEST_F(XPCHostTest, IsARuntimeClassAdoptingTheServiceProtocol) {
  const auto cls = platform::runtime::classNamed("SPPBridgeXPCHost");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(host->getClass(), cls);
  EXPECT_TRUE(platform::runtime::conformsTo(*host, "SPPBridgeXPCServiceProtocol"));
  EXPECT_TRUE(platform::runtime::conformsTo(*host, "NSObject"));
}

// The first start lists the devices twice, once from the detector's first scan and once from start
// itself, and then replies. A second start only replies, on the main thread, and registers no
// second connect watcher or audio listener.
TEST_F(XPCHostTest, StartRunsOnceAndEveryStartIsAnswered) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, false));
  start();
  // The detector's first check pushes what it scanned, then the start
  // pushes the list itself.
  EXPECT_THAT(client->texts(), ElementsAre("availableDevicesChanged([" + kBudsDisconnected + "])",
                                           "availableDevicesChanged([" + kBudsDisconnected + "])", "reply()"));
  EXPECT_TRUE(host->bridge()->isStarted());
  EXPECT_EQ(worlds.bluetooth().connectRegistrationCount(), 1);
  EXPECT_EQ(worlds.audio().listenerCount(), 1);

  client->clear();
  start();
  EXPECT_THAT(client->texts(), ElementsAre("reply()"));
  EXPECT_EQ(worlds.bluetooth().connectRegistrationCount(), 1);
  EXPECT_EQ(worlds.audio().listenerCount(), 1);
  EXPECT_TRUE(client->events().back().onMainThread);
}

// By 29 s the detector's burst is over, so the only pushes left are the 30-second refreshes, at 30
// s and 60 s; once the host is gone nothing more arrives and the audio listener is removed.
TEST_F(XPCHostTest, TheListIsPushedEveryThirtySecondsUntilTheHostGoes) {
  start();
  env.fastForwardBy(29);  // the detector's burst is over by now
  client->clear();
  env.fastForwardBy(1);
  EXPECT_THAT(client->names(), ElementsAre("availableDevicesChanged"));
  env.fastForwardBy(30);
  EXPECT_EQ(client->count("availableDevicesChanged"), 2);

  client->clear();
  host.reset();
  env.fastForwardBy(120);
  EXPECT_THAT(client->texts(), IsEmpty());
  EXPECT_EQ(worlds.audio().listenerCount(), 0);
}

// Ping produces exactly one reply() event, recorded on the main thread.
TEST_F(XPCHostTest, PingIsAnsweredOnTheMainThread) {
  onConnection([this](SPPBridgeXPCHost& h) { h.pingWithReply(client->reply()); });
  ASSERT_EQ(client->events().size(), 1u);
  EXPECT_EQ(client->events()[0], (RecordingClient::Event{"reply()", true}));
}

// Connecting generation 3 gives, in order: a state push and a list when the channel opens, the
// connect event, then the connect's own state push, its reply and a final list, all on the main
// thread.
TEST_F(XPCHostTest, ChannelOpenedEventsComeBeforeTheStatePushReplyAndList) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  onConnection([this](SPPBridgeXPCHost& h) { h.connectWithGeneration(3, client->connectReply()); });

  // An opened channel takes over the queue, which is reported too.
  EXPECT_THAT(client->textsWithout(kPendingReport),
              ElementsAre("bridgeStateChanged(YES, \"AA-BB-CC-DD-EE-01\", 3)",
                          "availableDevicesChanged([" + kBudsConnected + "])", "bridgeDidConnect(3)",
                          "bridgeStateChanged(YES, \"AA-BB-CC-DD-EE-01\", 3)", "reply(YES, nil)",
                          "availableDevicesChanged([" + kBudsConnected + "])"));
  for (const auto& event : client->events()) EXPECT_TRUE(event.onMainThread) << event.text;
}

// A connect while a session is open is refused, but first receives the live state stamped with the
// new generation 2; a list follows the reply.
TEST_F(XPCHostTest, AlreadyConnectedGetsTheLiveStateForItsGeneration) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  connect(1);
  onConnection([this](SPPBridgeXPCHost& h) { h.connectWithGeneration(2, client->connectReply()); });
  EXPECT_THAT(client->texts(),
              ElementsAre("bridgeStateChanged(YES, \"AA-BB-CC-DD-EE-01\", 2)", "reply(NO, \"Already connected\")",
                          "availableDevicesChanged([" + kBudsConnected + "])"));
}

// With the power state set to 0, the connect fails for another reason: only a NO reply and an
// empty list follow.
TEST_F(XPCHostTest, OtherFailuresAreAnsweredWithoutAStatePush) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  worlds.bluetooth().setPowerState(0);
  onConnection([this](SPPBridgeXPCHost& h) { h.connectWithGeneration(1, client->connectReply()); });
  EXPECT_THAT(client->names(), ElementsAre("reply", "availableDevicesChanged"));
  EXPECT_THAT(client->texts()[0], StartsWith("reply(NO, \""));
  EXPECT_EQ(client->texts()[1], "availableDevicesChanged([])");
}

// One case per kind of connect: whether it pages, the watchdog's timeout in seconds, and the two
// messages it sends.
struct WatchdogCase {
  const char* name;
  bool paging;
  double seconds;
  const char* wedgeReason;
  const char* replyReason;
};

class XPCHostWatchdogTest : public XPCHostTest, public ::testing::WithParamInterface<WatchdogCase> {};

// With the I/O thread stalled the connect cannot finish, so nothing is sent until the timeout,
// when the wedge report and a NO reply arrive together. When the stall is released at 30 s the
// session still opens and announces itself, but the late success gets no second reply.
TEST_P(XPCHostWatchdogTest, AnswersOnceAndDropsTheBridgesLateSuccess) {
  const WatchdogCase& c = GetParam();
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  IOThreadStall stall(*host->bridge());

  onConnection([this, &c](SPPBridgeXPCHost& h) {
    if (c.paging) {
      h.connectPagingIfNeededWithGeneration(7, kBudsAddress, client->connectReply());
    } else {
      h.connectWithGeneration(7, client->connectReply());
    }
  });
  // Stops 0.1 s short of the timeout, so the next step crosses it exactly.
  env.fastForwardBy(c.seconds - 0.1);
  EXPECT_THAT(client->texts(), IsEmpty());
  env.fastForwardBy(0.1);
  EXPECT_THAT(client->texts(), ElementsAre(std::string("bridgeSuspectsWedge(\"") + c.wedgeReason + "\", 7)",
                                           std::string("reply(NO, \"") + c.replyReason + "\")"));

  // The bridge gets through at 30 s: the session opens and says so, but
  // the connect is not answered again, nor its state and list pushed.
  env.fastForwardBy(30 - c.seconds);
  client->clear();
  stall.release();
  env.runUntilIdle();
  EXPECT_TRUE(host->bridge()->isBridgeConnected());
  EXPECT_THAT(client->namesWithout(kPendingReport),
              ElementsAre("bridgeStateChanged", "availableDevicesChanged", "bridgeDidConnect"));
}

void PrintTo(const WatchdogCase& c, std::ostream* os) { *os << c.name; }

// The plain connect times out at 15 s and the paging connect at 27 s, both before the stall is
// released at 30 s.
INSTANTIATE_TEST_SUITE_P(Connects, XPCHostWatchdogTest,
                         ::testing::Values(WatchdogCase{"Plain", false, 15,
                                                        "an SPP connect did not complete within 15 seconds",
                                                        "The SPP connect did not complete within 15 seconds"},
                                           WatchdogCase{"Paging", true, 27,
                                                        "an SPP connect did not complete within 27 seconds",
                                                        "The SPP connect did not complete within 27 seconds"}),
                         [](const ::testing::TestParamInfo<WatchdogCase>& info) { return info.param.name; });

// A requested disconnect pushes the state with no address, then the list, then the disconnect
// event.
TEST_F(XPCHostTest, ARequestedDisconnectPushesTheListBeforeTheEvent) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  connect(1);
  onConnection([](SPPBridgeXPCHost& h) { h.disconnectWithReason("requested", 1); });
  EXPECT_THAT(client->textsWithout(kPendingReport),
              ElementsAre("bridgeStateChanged(NO, nil, 1)", "availableDevicesChanged([" + kBudsConnected + "])",
                          "bridgeDidDisconnect(\"requested\", 1)"));
}

// Dropping the link also closes the baseband connection to the buds once within two seconds, with
// the same three events.
TEST_F(XPCHostTest, ADisconnectDroppingTheLinkClosesTheBaseband) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  connect(1);
  onConnection([](SPPBridgeXPCHost& h) { h.disconnectDroppingLinkWithReason("requested", 1); });
  env.fastForwardBy(2);
  EXPECT_EQ(worlds.bluetooth().closeConnectionCount(buds), 1);
  EXPECT_THAT(client->namesWithout(kPendingReport),
              ElementsAre("bridgeStateChanged", "availableDevicesChanged", "bridgeDidDisconnect"));
}

// When the channel closes from the device's side, only a state push and the disconnect event
// follow, carrying reason deviceDisconnected and the session's generation 4.
TEST_F(XPCHostTest, EarbudsGoingAwaySendNoListBetweenStateAndEvent) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  connect(4);
  worlds.bluetooth().deliverClosed(worlds.bluetooth().lastChannel(buds));
  env.runUntilIdle();
  EXPECT_THAT(client->textsWithout(kPendingReport),
              ElementsAre("bridgeStateChanged(NO, nil, 4)", "bridgeDidDisconnect(\"deviceDisconnected\", 4)"));
}

// The detector's burst ends at 10 s, so after 11 s the log holds only what the connect causes: a
// fresh list, then deviceDidConnect.
TEST_F(XPCHostTest, ADeviceConnectingPushesAFreshListFirst) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, false));
  start();
  env.fastForwardBy(11);
  client->clear();

  worlds.bluetooth().setConnected(buds, true);
  env.runUntilIdle();
  EXPECT_THAT(client->texts(), ElementsAre("availableDevicesChanged([" + kBudsConnected + "])",
                                           "deviceDidConnect(" + kBudsConnected + ")"));
}

// Both pairs read connected at start, but only the buds are watched.
TEST_F(XPCHostTest, ADeviceDisconnectingRewritesOnlyItsEntryInTheLastList) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  auto spare = worlds.bluetooth().addPairedDevice(earbuds("Spare", "AA-BB-CC-DD-EE-02", true));
  start();  // detects the first connected earbuds and watches them
  env.fastForwardBy(11);
  const std::string spareConnected = R"({"name":"Spare","address":"AA-BB-CC-DD-EE-02","isConnected":true})";
  ASSERT_EQ(host->lastPushedDevices().size(), 2u);
  client->clear();

  // The spare pair drops silently (nobody watches it): the rewritten list
  // still shows it connected, as the bridge was not asked again.
  worlds.bluetooth().setConnected(spare, false);
  worlds.bluetooth().setConnected(buds, false);
  env.runUntilIdle();
  // The list is the last pushed one with only the buds' entry rewritten to disconnected; the spare
  // keeps its stale connected entry.
  EXPECT_THAT(client->texts(), ElementsAre("availableDevicesChanged([" + kBudsDisconnected + ", " + spareConnected + "])",
                                           "deviceDidDisconnect(" + kBudsDisconnected + ")"));
}

// With no address the entry cannot be found in the last list, so only the disconnect event goes
// out.
TEST_F(XPCHostTest, ADeviceDisconnectingWithoutAnAddressSendsNoList) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", std::nullopt, true));
  start();
  env.fastForwardBy(11);
  client->clear();

  worlds.bluetooth().setConnected(buds, false);
  env.runUntilIdle();
  EXPECT_THAT(client->names(), ElementsAre("deviceDidDisconnect"));
}

// After the refresh at 30 s the last list is empty, and a disconnect then resends that empty list
// before the event.
TEST_F(XPCHostTest, ADeviceMissingFromTheLastListResendsItUnchanged) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  start();
  // The earbuds stop offering the service: the next refresh leaves them out.
  auto config = worlds.bluetooth().config(buds);
  config.serviceRecords.clear();
  worlds.bluetooth().updateConfig(buds, config);
  env.fastForwardBy(30);
  ASSERT_THAT(host->lastPushedDevices(), IsEmpty());
  client->clear();

  worlds.bluetooth().setConnected(buds, false);
  env.runUntilIdle();
  EXPECT_THAT(client->names(), ElementsAre("availableDevicesChanged", "deviceDidDisconnect"));
  EXPECT_EQ(client->texts()[0], "availableDevicesChanged([])");
}

// sendsSeen keeps the maximum, not the latest value: after sequences 5 and 3 it stays 5, and both
// queued packets are counted.
TEST_F(XPCHostTest, SendsSeenKeepsTheHighestSequence) {
  onConnection([](SPPBridgeXPCHost& h) {
    h.send({0x01}, 5);
    h.send({0x02}, 3);
  });
  EXPECT_EQ(host->sendsSeen(), 5u);
  // Both packets wait for a session; every report counts them with sendsSeen 5.
  ASSERT_GE(client->count("bridgePendingTxCountChanged"), 1);
  EXPECT_EQ(client->texts().back(), "bridgePendingTxCountChanged(2, 5)");
}

// Manual completion keeps each write pending until the test completes it, so the count steps 3, 2,
// 1, 0 while sendsSeen stays 3.
TEST_F(XPCHostTest, PendingCountReportsFollowTheWrites) {
  auto config = earbuds("Quillpods", kBudsAddress, true);
  config.write.completion = platform::sim::WriteCompletion::Manual;
  auto buds = worlds.bluetooth().addPairedDevice(config);
  connect(1);

  onConnection([](SPPBridgeXPCHost& h) {
    for (SendSequence s = 1; s <= 3; ++s) h.send({static_cast<std::uint8_t>(s)}, s);
  });
  env.fastForwardBy(0.05);
  EXPECT_EQ(client->texts().back(), "bridgePendingTxCountChanged(3, 3)");

  auto channel = worlds.bluetooth().lastChannel(buds);
  for (int expected = 2; expected >= 0; --expected) {
    ASSERT_TRUE(worlds.bluetooth().completeWrite(channel));
    env.fastForwardBy(0.05);
    EXPECT_EQ(client->texts().back(), "bridgePendingTxCountChanged(" + std::to_string(expected) + ", 3)");
  }
}

// Clearing the queue reports a count of zero with the highest sequence seen, 2.
TEST_F(XPCHostTest, ClearingPendingOutputIsReported) {
  onConnection([](SPPBridgeXPCHost& h) {
    h.send({0x01}, 1);
    h.send({0x02}, 2);
  });
  client->clear();
  onConnection([](SPPBridgeXPCHost& h) { h.clearPendingOutput(); });
  EXPECT_EQ(host->bridge()->bridgePendingTxCount(), 0);
  EXPECT_THAT(client->texts(), ElementsAre("bridgePendingTxCountChanged(0, 2)"));
}

// Received bytes are forwarded with the current session's generation, 2.
TEST_F(XPCHostTest, DataIsForwardedWithItsGeneration) {
  auto buds = worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  connect(2);
  worlds.bluetooth().deliverData(worlds.bluetooth().lastChannel(buds), {0xca, 0xfe});
  env.runUntilIdle();
  EXPECT_THAT(client->texts(), ElementsAre("bridgeDidReceiveData(cafe, 2)"));
}

// The detector's report belongs to no session, so it goes out with generation 0; over the 2 s, its
// three checks plus start's own push give four lists.
TEST_F(XPCHostTest, TheDetectorsReportGoesOutWithGenerationZero) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, false));
  worlds.audio().addDevice(bluetoothOutput("Quillpods"));
  start();
  env.fastForwardBy(2);
  EXPECT_THAT(client->texts(),
              Contains("bridgeSuspectsWedge(\"CoreAudio lists the buds as a connected output while IOBluetooth "
                       "reports them disconnected\", 0)"));
  // Every check's scan reached the client as a list.
  EXPECT_EQ(client->count("availableDevicesChanged"), 4);
}

// Opening a channel resets a mismatch count of 2, set beforehand, to 0.
TEST_F(XPCHostTest, AnOpenedChannelClearsTheDetectorsCount) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", kBudsAddress, true));
  host->wedgeDetector()->setMismatchCount(2);
  connect(1);
  EXPECT_EQ(host->wedgeDetector()->mismatchCount(), 0);
}

// A write the channel refuses makes the bridge report a wedge for session 5, and that event comes
// from the I/O thread rather than the main one.
TEST_F(XPCHostTest, ARejectedWriteIsReportedFromTheIOThread) {
  auto config = earbuds("Quillpods", kBudsAddress, true);
  config.write.refusal = MacSPPBridge::kWriteRejectedStatus;
  worlds.bluetooth().addPairedDevice(config);
  connect(5);
  onConnection([](SPPBridgeXPCHost& h) { h.send({0x01}, 1); });
  env.fastForwardBy(0.1);

  const auto events = client->events();
  auto wedge = std::find_if(events.begin(), events.end(),
                            [](const auto& e) { return e.text.starts_with("bridgeSuspectsWedge("); });
  ASSERT_NE(wedge, events.end());
  EXPECT_TRUE(wedge->text.ends_with(", 5)")) << wedge->text;
  EXPECT_FALSE(wedge->onMainThread);
}

}  // namespace
}  // namespace earlink::bridge
