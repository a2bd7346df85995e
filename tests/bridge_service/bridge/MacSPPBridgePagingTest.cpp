/*
 * Tests how the bridge chooses and pages paired earbuds when a client asks for a paging connect,
 * using the simulated Bluetooth world. Each test adds devices to the simulator, calls
 * connectPaging with a session generation and an optional client address, and advances the
 * simulated clock with env.fastForwardBy. It then checks page and open call counts, the reply and
 * the bridge's log lines. The timings trace the paging sequence: a page, a settle period once the
 * link is up, then the RFCOMM open. A watchdog gives up on an unanswered page, and a link that
 * comes up too late or is no longer wanted is closed about five seconds later. Loops over cases
 * call world().reset() and makeBridge() so each case starts from a fresh bridge.
 */
#include "tests/bridge_service/bridge/BridgeTestFixture.h"

namespace earlink::bridge::testing {
namespace {

using platform::sim::DeviceConfig;

// The failed-page reply is these two halves with the page's result code between them, as built in
// FailedPagesAnswerWithTheirCode.
const std::string kDidNotAnswer = "Orvane Quillpods did not answer the Mac's Bluetooth connection request (";
const std::string kTakeThemOut = "). Take them out of the case and connect to them from the Bluetooth menu.";

// Adds paired earbuds whose false flag leaves them disconnected, so reaching them needs a page
// rather than an existing link.
DeviceConfig paired(std::string address) { return earbuds(std::move(address), false); }

class MacSPPBridgePagingTest : public BridgeTest {};

TEST_F(MacSPPBridgePagingTest, ChoosesItsTarget) {
  struct Case {
    const char* name;
    std::vector<std::string> paired;
    std::optional<std::string> clientAddress;
    std::optional<std::string> paged;
  };
  // With two devices and no usable client address, nothing is paged. A single paired device is
  // paged without being named. An unknown address ("Z") is not taken as a choice.
  for (const Case& c : {
           Case{"two devices, nothing named", {"A", "B"}, std::nullopt, std::nullopt},
           Case{"the only device", {"A"}, std::nullopt, "A"},
           Case{"the client's choice", {"A", "B"}, "B", "B"},
           Case{"an unknown client address", {"A", "B"}, "Z", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    world().reset();
    makeBridge();
    std::vector<DevicePtr> devices;
    for (auto& address : c.paired) devices.push_back(world().addPairedDevice(paired(address)));
    auto reply = connectPaging(1, c.clientAddress);
    env.fastForwardBy(0.1);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      // c.paged is an optional compared with a string, so a nullopt case expects zero pages on
      // every device, and a named case expects exactly one page on the named device only.
      EXPECT_EQ(world().pageCallCount(devices[i]), c.paged == c.paired[i] ? 1 : 0) << c.paired[i];
    }
    // The expected log says "2 paired SPP devices", which holds because both no-page cases pair
    // exactly two devices.
    if (!c.paged) {
      EXPECT_EQ(reply->reason, kNotConnectedText);
      EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): no earbuds to page (2 paired SPP devices, none "
                                "used by this helper or named by the client)"));
    }
  }
}

// The client names "Z", but the bridge pages A, the device its own earlier session used, even
// though B is also paired.
TEST_F(MacSPPBridgePagingTest, TheBridgesOwnLastDeviceWinsOverTheClientsAddress) {
  auto a = connectedSession(1, earbuds("A", true));
  world().addPairedDevice(paired("B"));
  // Drops the link so that A must be paged again. The two seconds let the link go down before the
  // paging connect.
  bridge->bridgeDisconnectDroppingLink("requested", 1);
  env.fastForwardBy(2);
  ASSERT_FALSE(a->isConnected());
  auto reply = connectPaging(2, "Z");
  env.fastForwardBy(3);
  EXPECT_EQ(world().pageCallCount(a), 1);
  EXPECT_TRUE(reply->ok) << reply->reason.value_or("");
}

TEST_F(MacSPPBridgePagingTest, PagedEarbudsSettleThenOpen) {
  auto device = world().addPairedDevice(paired("A"));  // answers after 0.5 s
  auto reply = connectPaging(1, std::nullopt);
  // A answers at 0.5 s, but at 2.4 s the open still has not been issued. The next 0.2 s crosses
  // the end of the settle, about two seconds after the answer.
  env.fastForwardBy(2.4);
  EXPECT_TRUE(device->isConnected());
  EXPECT_EQ(world().openCallCount(device), 0);
  EXPECT_FALSE(reply->done);
  env.fastForwardBy(0.2);
  EXPECT_EQ(world().openCallCount(device), 1);
  EXPECT_TRUE(reply->ok);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): baseband open rc=0x00000000 connected=1"));
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): baseband up; opening RFCOMM"));
}

TEST_F(MacSPPBridgePagingTest, FailedPagesAnswerWithTheirCode) {
  struct Case {
    const char* name;
    platform::sim::PageBehaviour page;
    double answerAfter;
    std::string code;
  };
  // Three failure modes: the page call itself returns an error, the page never answers, or the
  // page answers with an error status.
  platform::sim::PageBehaviour refused;
  refused.callStatus = platform::bluetooth::kIOReturnError;
  platform::sim::PageBehaviour silent;
  silent.answers = false;
  platform::sim::PageBehaviour failing;
  failing.status = platform::bluetooth::kIOReturnNotFound;
  // The refused call answers within 0.2 s. A silent page waits for the 12 s watchdog, whose code
  // text is "none (no callback)". The error answer arrives at the page's 0.5 s answer time.
  for (const Case& c : {Case{"call refused", refused, 0.0, "0xE00002BC"},
                        Case{"no answer", silent, 12.0, "none (no callback)"},
                        Case{"error answer", failing, 0.5, "0xE00002F0"}}) {
    SCOPED_TRACE(c.name);
    world().reset();
    makeBridge();
    auto config = paired("A");
    config.page = c.page;
    world().addPairedDevice(config);
    auto reply = connectPaging(1, std::nullopt);
    // For delayed answers, the reply must still be pending 0.1 s before the expected moment and
    // done 0.1 s after it. The refused case skips the first check.
    if (c.answerAfter > 0) {
      env.fastForwardBy(c.answerAfter - 0.1);
      EXPECT_FALSE(reply->done);
    }
    env.fastForwardBy(0.2);
    ASSERT_TRUE(reply->done);
    EXPECT_EQ(reply->reason, kDidNotAnswer + c.code + kTakeThemOut);
  }
}

TEST_F(MacSPPBridgePagingTest, LateSuccessAfterTheWatchdogIsClosedFiveSecondsLater) {
  auto config = paired("A");
  // The page answers at 13 s, one second after the 12 s watchdog has already failed the reply.
  config.page.delay = 13;
  auto device = world().addPairedDevice(config);
  auto reply = connectPaging(1, std::nullopt);
  env.fastForwardBy(12.1);
  EXPECT_EQ(reply->reason, kDidNotAnswer + "none (no callback)" + kTakeThemOut);
  // The link appears at 13 s and stays until at least 17.9 s. It is gone by 18.2 s, about five
  // seconds after the late success.
  env.fastForwardBy(1);
  EXPECT_TRUE(device->isConnected());
  env.fastForwardBy(4.8);
  EXPECT_TRUE(device->isConnected());
  env.fastForwardBy(0.3);
  EXPECT_FALSE(device->isConnected());
  // The first log comes from the bridge, which gives its reason. The second reports the unwanted
  // paged link being closed with status 0.
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): closing the Bluetooth link to Quillpods (A): page "
                            "completed after it was given up; rc=0x00000000"));
  EXPECT_TRUE(logs.contains("closed an unwanted paged link reason=page completed after it was given up rc=0"));
}

TEST_F(MacSPPBridgePagingTest, DisconnectDuringTheSettleAnswersAndClosesTheLinkLater) {
  auto device = world().addPairedDevice(paired("A"));
  auto reply = connectPaging(1, std::nullopt);
  // The link came up at 0.5 s, so at 1 s the connect is still in its settle and no open has been
  // issued.
  env.fastForwardBy(1);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  EXPECT_EQ(reply->reason, "Disconnected before the RFCOMM channel opened (requested)");
  // The reply is answered at once, but the link stays until between 5.9 and 6.1 s, about five
  // seconds after the disconnect. The open is never issued.
  env.fastForwardBy(4.9);
  EXPECT_TRUE(device->isConnected());
  EXPECT_EQ(world().openCallCount(device), 0);
  env.fastForwardBy(0.2);
  EXPECT_FALSE(device->isConnected());
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): closing the Bluetooth link to Quillpods (A): its "
                            "connect was cancelled while the link settled; rc=0x00000000"));
}

TEST_F(MacSPPBridgePagingTest, PagedLinkInUseAgainIsKept) {
  auto device = world().addPairedDevice(paired("A"));
  connectPaging(1, std::nullopt);
  env.fastForwardBy(1);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  // Six seconds is past the five-second close point, so staying connected shows the bridge kept
  // the link because session 2 uses it.
  auto reply = connect(2);  // the paged link is connected now: a plain connect uses it
  env.fastForwardBy(6);
  EXPECT_TRUE(reply->ok);
  EXPECT_TRUE(device->isConnected());
  EXPECT_TRUE(logs.contains("[MacSPPBridge] bridgeConnect(paging): keeping the paged link (its connect was cancelled "
                            "while the link settled): in use again"));
}

TEST_F(MacSPPBridgePagingTest, NewerGenerationDuringTheSettleEndsThePageAndItsLink) {
  auto device = world().addPairedDevice(paired("A"));
  auto first = connectPaging(1, std::nullopt);
  env.fastForwardBy(1);
  // A second paging connect during the first one's settle makes the first stale and is itself
  // refused, so the page ends with no session at all.
  auto second = connectPaging(2, std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(first->reason, kStaleText);
  EXPECT_EQ(second->reason, "Previous RFCOMM connect is still opening");
  env.fastForwardBy(5.1);
  EXPECT_FALSE(device->isConnected());
  EXPECT_EQ(world().openCallCount(device), 0);
}

// A rerun after waiting for the old channel still pages the earbuds the
// client named.
TEST_F(MacSPPBridgePagingTest, RerunAfterTheCloseWaitKeepsTheClientsAddress) {
  auto config = earbuds("A", true);
  config.close.callback = platform::sim::ClosedCallback::Never;
  auto a = connectedSession(1, config);
  bridge->bridgeDisconnect("requested", 1);
  env.runUntilIdle();
  // The old earbuds leave without a word and stop offering the service.
  auto gone = world().config(a);
  // With A no longer offering SPP and disconnected, the page after the close wait must follow the
  // client's address. B, paired before C, shows the choice is not simply the first device.
  gone.serviceRecords.clear();
  world().updateConfig(a, gone);
  world().setConnected(a, false);
  auto b = world().addPairedDevice(paired("B"));
  auto c = world().addPairedDevice(paired("C"));
  auto reply = connectPaging(2, "C");
  env.fastForwardBy(1.1);
  EXPECT_TRUE(logs.contains("[MacSPPBridge] RFCOMM close callback missing; using settled, non-open channel readiness"));
  EXPECT_EQ(world().pageCallCount(b), 0);
  EXPECT_EQ(world().pageCallCount(c), 1);
  env.fastForwardBy(3);
  EXPECT_TRUE(reply->ok) << reply->reason.value_or("");
}

}  // namespace
}  // namespace earlink::bridge::testing
