// The service's events on their way to the host: the mirrors and the
// delivery gate.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/xpc/Connection.h"
#include "tests/SPPBridgeClient/BridgeClientTestSupport.h"

namespace earlink::bridge {
namespace {

using testsupport::BridgeClientTest;

// A gate case is a short script of host calls ("host ...") and service
// events ("svc ..."), one step per line, and what the host's handlers saw.
struct GateCase {
  const char* name;
  // Each step is split on whitespace into who and what, followed by the arguments that event
  // takes.
  std::vector<const char*> steps;
  std::vector<std::string> hostSees;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class BridgeClientGateTest : public BridgeClientTest, public ::testing::WithParamInterface<GateCase> {
 protected:
  // Parses one script line and performs it. Host steps call the bridge with no completion. Any
  // other line is sent as a service event through the latest service's client, and who is not
  // checked. Each step drains the queue so events arrive in script order.
  void step(const std::string& line) {
    std::istringstream in(line);
    std::string who;
    std::string what;
    in >> who >> what;
    // Dereferences the latest service without a check, so scripts run only after startBridge().
    SPPBridgeXPCClientProtocol& svc = *service()->client();
    SessionGeneration g = 0;
    if (who == "host" && what == "connect") {
      in >> g;
      bridge->bridgeConnect(g, nullptr);
    } else if (who == "host" && what == "disconnect") {
      in >> g;
      bridge->bridgeDisconnect("requested", g);
    } else if (what == "connected") {
      in >> g;
      svc.bridgeDidConnectWithGeneration(g);
    } else if (what == "disconnected") {
      std::string reason;
      in >> reason >> g;
      svc.bridgeDidDisconnectWithReason(reason, g);
    } else if (what == "data") {
      std::string text;
      in >> text >> g;
      svc.bridgeDidReceiveData(SPPBridgeData(text.begin(), text.end()), g);
    } else if (what == "outputReady") {
      in >> g;
      svc.bridgeOutputReadyWithGeneration(g);
    } else if (what == "deviceConnected") {
      std::string address;
      in >> address;
      svc.deviceDidConnect(testsupport::earbuds(address, true));
    } else if (what == "deviceDisconnected") {
      std::string address;
      in >> address;
      svc.deviceDidDisconnect(testsupport::earbuds(address, false));
    } else {
      // FAIL returns from step, so the rest of that line is not run; the script goes on with the
      // next step.
      FAIL() << "unknown step " << line;
    }
    env.runUntilIdle();
  }
};

// startBridge() runs before the script. Only the handler calls recorded by host are compared, in
// order.
TEST_P(BridgeClientGateTest, TheHostSeesOnlyEventsOfItsCurrentConnectionAndSessionAndEachMarkOnce) {
  startBridge();
  for (const char* line : GetParam().steps) step(line);
  EXPECT_EQ(host.take(), GetParam().hostSees);
}

// In EventsOfAnOlderGenerationAreDropped, once the host connects 6 every generation-5 event, even
// connected and disconnected, is dropped and only "data new 6" arrives.
// DataOfTheCurrentGenerationStillArrivesAfterTheHostClosedTheSession shows that data still passes
// after the host's disconnect while outputReady and connected do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeClientGateTest,
    ::testing::Values(
        GateCase{"ConnectedOncePerSession",
                 {"host connect 5", "svc connected 5", "svc connected 5"},
                 {"connected 5"}},
        GateCase{"ADisconnectedEventClosesTheSession",
                 {"host connect 5", "svc connected 5", "svc disconnected deviceDisconnected 5", "svc connected 5",
                  "svc outputReady 5"},
                 {"connected 5", "disconnected deviceDisconnected 5"}},
        GateCase{"DisconnectedOncePerGenerationAlsoAfterTheHostClosedIt",
                 {"host connect 5", "svc connected 5", "host disconnect 5", "svc disconnected requested 5",
                  "svc disconnected requested 5"},
                 {"connected 5", "disconnected requested 5"}},
        GateCase{"EventsOfAnOlderGenerationAreDropped",
                 {"host connect 5", "svc connected 5", "host connect 6", "svc data old 5", "svc connected 5",
                  "svc disconnected requested 5", "svc data new 6"},
                 {"connected 5", "data new 6"}},
        GateCase{"DataOfTheCurrentGenerationStillArrivesAfterTheHostClosedTheSession",
                 {"host connect 5", "host disconnect 5", "svc data late 5", "svc outputReady 5",
                  "svc connected 5"},
                 {"data late 5"}},
        GateCase{"OutputReadyOnlyWhileTheSessionIsOpen",
                 {"host connect 5", "svc outputReady 5", "svc outputReady 4"},
                 {"outputReady 5"}},
        GateCase{"ANewSessionMayConnectAgain",
                 {"host connect 5", "svc connected 5", "svc disconnected requested 5", "host connect 6",
                  "svc connected 6", "svc disconnected requested 6"},
                 {"connected 5", "disconnected requested 5", "connected 6", "disconnected requested 6"}},
        GateCase{"DeviceEventsArriveWhateverTheSession",
                 {"svc deviceConnected AA", "host connect 5", "host disconnect 5", "svc deviceDisconnected AA",
                  "svc deviceConnected BB"},
                 {"deviceConnected AA", "deviceDisconnected AA", "deviceConnected BB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The handler reads the mirrors inside the connected callback, so the state and address must
// already be applied when it runs. connectSession sends the state change before the connected
// event.
TEST_F(BridgeClientTest, TheHostReadsTheConnectedMirrorAlreadyInItsConnectedCallback) {
  std::vector<std::string> seen;
  bridge->setConnectedHandler([&] {
    seen.push_back(bridge->isBridgeConnected() ? "connected" : "not connected");
    seen.push_back(bridge->connectedDeviceAddress().value_or("none"));
  });
  startBridge();
  connectSession(5, "AA:BB");
  EXPECT_EQ(seen, (std::vector<std::string>{"connected", "AA:BB"}));
  EXPECT_EQ(bridge->bridgeAvailableDevices(), SPPBridgeDeviceList{testsupport::earbuds("AA:BB", true)});
}

// Only a state for the open session's generation updates the mirror: generation 4 is ignored, and
// after the host disconnects 5 even a connected state for 5 is ignored. A disconnected state still
// clears both flag and address.
TEST_F(BridgeClientTest, StateEventsOfOtherGenerationsOrOfAClosedSessionLeaveTheMirrorsAlone) {
  startBridge();
  bridge->bridgeConnect(5, nullptr);
  env.runUntilIdle();
  auto svc = service()->client();
  svc->bridgeStateChangedWithIsConnected(true, "OLD", 4);
  env.runUntilIdle();
  EXPECT_FALSE(bridge->isBridgeConnected());

  svc->bridgeStateChangedWithIsConnected(true, "AA:BB", 5);
  env.runUntilIdle();
  EXPECT_TRUE(bridge->isBridgeConnected());
  EXPECT_EQ(bridge->connectedDeviceAddress(), "AA:BB");

  bridge->bridgeDisconnect("requested", 5);
  svc->bridgeStateChangedWithIsConnected(true, "AA:BB", 5);
  env.runUntilIdle();
  EXPECT_FALSE(bridge->isBridgeConnected());
  // A disconnected state still applies.
  svc->bridgeStateChangedWithIsConnected(false, std::nullopt, 5);
  env.runUntilIdle();
  EXPECT_FALSE(bridge->isBridgeConnected());
  EXPECT_EQ(bridge->connectedDeviceAddress(), std::nullopt);
}

// After a respawn, the test replays a connected event through the old connection with the
// still-current generation 5. The proxy drops it because the connection no longer matches.
TEST_F(BridgeClientTest, AnEventThroughAReplacedConnectionIsDroppedEvenWithTheCurrentGeneration) {
  startBridge();
  bridge->bridgeConnect(5, nullptr);
  env.runUntilIdle();
  // Saved before the termination so the event can be replayed through it later.
  auto old = SPPBridgeXPCProxyTestPeer::connection(*bridge);
  terminateService();
  env.fastForwardBy(1);
  ASSERT_NE(SPPBridgeXPCProxyTestPeer::connection(*bridge), old);
  SPPBridgeXPCProxyTestPeer::serviceDidConnect(*bridge, 5, old);
  env.runUntilIdle();
  EXPECT_TRUE(host.take().empty());
}

// The plain data handler replaces the generation-aware one attach() set, so only the text "hi"
// reaches the new handler and the trace stays empty.
TEST_F(BridgeClientTest, HandlersSetLaterReplaceEarlierOnesAndThePlainFormDropsTheGeneration) {
  startBridge();
  bridge->bridgeConnect(5, nullptr);
  env.runUntilIdle();
  std::vector<std::string> plain;
  bridge->setDataReceivedHandler([&](const SPPBridgeData& data) { plain.emplace_back(data.begin(), data.end()); });
  service()->client()->bridgeDidReceiveData({'h', 'i'}, 5);
  env.runUntilIdle();
  EXPECT_EQ(plain, std::vector<std::string>{"hi"});
  EXPECT_TRUE(host.take().empty());
}

}  // namespace
}  // namespace earlink::bridge
