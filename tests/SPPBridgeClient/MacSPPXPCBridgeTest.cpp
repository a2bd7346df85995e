// The class the host creates by name, and what it may and may not be made as.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SPPBridgeClient/MacSPPXPCBridge.h"
#include "platform/runtime/Runtime.h"
#include "tests/SPPBridgeClient/BridgeClientTestSupport.h"

namespace earlink::bridge {
namespace {

namespace rt = platform::runtime;
using testsupport::BridgeClientTest;

// Every selector the host may send; each is checked separately with its name in the failure
// message.
const std::vector<std::string> kBridgeSelectors = {
    "isBridgeConnected",
    "connectedDeviceAddress",
    "start",
    "bridgeConnectWithCompletion:",
    "bridgeDisconnectWithReason:",
    "bridgeSend:",
    "bridgeClearPendingOutput",
    "bridgePendingTxCount",
    "bridgeAvailableDevices",
    "setDataReceivedHandler:",
    "setDisconnectedHandler:",
    "setConnectedHandler:",
    "setOutputReadyHandler:",
    "setDeviceConnectedHandler:",
    "setDeviceDisconnectedHandler:",
    "bridgeConnectWithGeneration:completion:",
    "bridgeDisconnectWithReason:generation:",
    "setSessionDataReceivedHandler:",
    "setSessionDisconnectedHandler:",
    "setSessionConnectedHandler:",
    "setSessionOutputReadyHandler:",
    "bridgeConnectPagingIfNeededWithGeneration:completion:",
    "bridgeDisconnectDroppingLinkWithReason:generation:",
    "restartService",
};

TEST_F(BridgeClientTest, TheHostCreatesTheBridgeByNameAndItAnswersTheWholeProtocolFamily) {
  // Called before the lookup by name so that classNamed can find the class.
  MacSPPXPCBridge::runtimeClass();
  auto cls = rt::classNamed("MacSPPXPCBridge");
  ASSERT_TRUE(cls);
  // Created through the runtime by class name, the way the host makes the bridge.
  rt::Id object = rt::createInstance(*cls);
  ASSERT_TRUE(object);
  for (const auto& selector : kBridgeSelectors) EXPECT_TRUE(rt::respondsToSelector(*object, selector)) << selector;
  for (const char* protocol :
       {"SPPBridgeProtocol", "SPPBridgeSessionProtocol", "SPPBridgePagingProtocol", "SPPBridgeLinkDropProtocol"}) {
    EXPECT_TRUE(rt::conformsTo(*object, protocol)) << protocol;
  }
  // The created object is also a kind of SPPBridgeXPCProxy, the class whose subclasses name a
  // service.
  EXPECT_TRUE(rt::isKindOf(*object, *SPPBridgeXPCProxy::runtimeClass()));

  // A new instance answers from its mirrors.
  EXPECT_EQ(rt::send<bool>(object, "isBridgeConnected"), std::optional<bool>(false));
  // The outer optional says the message was answered, the inner one is the nil address.
  EXPECT_EQ(rt::send<std::optional<std::string>>(object, "connectedDeviceAddress"),
            std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
  EXPECT_EQ(rt::send<std::int64_t>(object, "bridgePendingTxCount"), std::optional<std::int64_t>(0));
  env.runUntilIdle();
  // No launch: reading the mirrors does not start the service.
  EXPECT_EQ(services.launches(), 0u);

  // The host's calls reach the service with the types the host sends.
  SessionGeneration generation = 3;
  EXPECT_TRUE(rt::send<void>(object, "start"));
  // The generation is passed as a SessionGeneration variable and the completion wrapped in
  // SPPBridgeConnectCompletion, so the message carries the argument types the host uses.
  EXPECT_TRUE(rt::send<void>(object, "bridgeConnectWithGeneration:completion:", generation,
                             SPPBridgeConnectCompletion(host.completion("connect"))));
  EXPECT_TRUE(rt::send<void>(object, "bridgeSend:", SPPBridgeData{1, 2}));
  EXPECT_TRUE(rt::send<void>(object, "bridgeDisconnectWithReason:generation:", std::string("requested"), generation));
  env.runUntilIdle();
  EXPECT_EQ(service()->calls(),
            (std::vector<std::string>{"start", "connect 3", "send 2 bytes #1", "disconnect requested 3"}));
  // Releasing the object and running the queue lets any teardown work it queued finish within the
  // test.
  object.reset();
  env.runUntilIdle();
}

class SPPBridgeXPCProxyDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs each death test in a freshly started copy of the test binary, so
  // threads left by the environment do not disturb the child.
  SPPBridgeXPCProxyDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A subclass that forgets to name its service.
class NamelessBridge final : public SPPBridgeXPCProxy {
 public:
  using SPPBridgeXPCProxy::SPPBridgeXPCProxy;
};

// Both a subclass that does not name its service and the base class made by name through the
// runtime must abort with the fatal message.
TEST_F(SPPBridgeXPCProxyDeathTest, OnlySubclassesThatNameTheirServiceCanBeMade) {
  const char* message = "SPPBridgeClient/SPPBridgeXPCProxy: Fatal error: SPPBridgeXPCProxy subclasses must override "
                        "serviceName";
  EXPECT_DEATH(SPPBridgeXPCProxy::create<NamelessBridge>(), message);
  EXPECT_DEATH(rt::createInstance(*SPPBridgeXPCProxy::runtimeClass()), message);
}

}  // namespace
}  // namespace earlink::bridge
