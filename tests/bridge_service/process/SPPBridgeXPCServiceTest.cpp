// The relay's listener on virtual time, played inside the test process by an
// in-process XPC service: what the first connection gets, how later ones are
// refused, and how the process ends with its connection.

#include "bridge_service/SPPBridgeXPCService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"
#include "platform/foundation/Process.h"
#include "platform/testing/Environment.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/XPCServices.h"
#include "tests/bridge_service/host/RecordingClient.h"

namespace earlink::bridge {
namespace {

using testing::RecordingClient;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The name the constructor installs the simulated service under and the name connect() looks it up
// by; the two must agree.
constexpr const char* kServiceName = "test.relay.listener";
// Compared whole against the captured log, so any change to the service's wording breaks the test
// that ends a connection.
const std::string kDroppedLine =
    "[SPPBridgeXPCService] connection dropped — exiting so the next one gets a fresh Bluetooth session";
// The exact line the service logs when it turns away any connection after the first.
const std::string kRefusedLine =
    "[SPPBridgeXPCService] refusing a second connection — this process is on its way out";

// One test client: its connection, a recorder fed by the exported dispatcher, a typed proxy for
// calling the service, and a counter for invalidations.
struct Client {
  std::shared_ptr<platform::xpc::Connection> connection;
  std::shared_ptr<RecordingClient> events = std::make_shared<RecordingClient>();
  std::shared_ptr<SPPBridgeXPCServiceProxy> service;
  // Shared so the invalidation handler captures the counter by value and keeps counting after the
  // Client is copied into clients_.
  std::shared_ptr<int> invalidations = std::make_shared<int>(0);
};

class SPPBridgeXPCServiceTest : public ::testing::Test {
 protected:
  // The default Bluetooth world is loaded before the service is installed, so a host started by
  // the first connection sees its devices.
  SPPBridgeXPCServiceTest() {
    platform::sim::BluetoothWorldLoader::apply(platform::sim::BluetoothWorldLoader::defaultWorld());
    platform::sim::XPCServices::install(kServiceName, [](const std::shared_ptr<platform::xpc::Listener>& listener) {
      SPPBridgeXPCService::serve(listener);
    });
  }
  // Connections are invalidated first, then services, then the Bluetooth world, with the
  // environment run idle between steps so queued teardown work still finds what it uses.
  ~SPPBridgeXPCServiceTest() override {
    for (auto& c : clients_) c.connection->invalidate();
    env.runUntilIdle();
    platform::sim::XPCServices::reset();
    env.runUntilIdle();
    platform::sim::BluetoothWorld::shared().reset();
  }

  // Sets the remote and exported interfaces, the dispatcher, and the invalidation handler before
  // resume(), then returns a reference into clients_.
  Client& connect() {
    Client c;
    c.connection = platform::xpc::Connection::makeWithServiceName(kServiceName);
    c.connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
    c.connection->setExportedInterface(sppBridgeXPCClientInterface());
    c.connection->setExportedObject(std::make_shared<SPPBridgeXPCClientDispatcher>(c.events));
    c.connection->setInvalidationHandler([count = c.invalidations] { ++*count; });
    c.service = SPPBridgeXPCServiceProxy::make(c.connection->remoteObjectProxy());
    c.connection->resume();
    // A deque keeps references from earlier connect() calls valid when later clients are pushed
    // back.
    clients_.push_back(c);
    return clients_.back();
  }

  platform::testing::Environment env;
  platform::testing::LogCapture logs;
  // Records exit codes instead of ending the process, so a test can check how the service would
  // have exited.
  platform::testing::ProcessRecorder process;
  std::deque<Client> clients_;
};

TEST_F(SPPBridgeXPCServiceTest, TheFirstConnectionIsServedByAHostOverTheDefaultWorld) {
  Client& c = connect();
  c.service->startWithReply(c.events->reply());
  env.runUntilIdle();
  // The service runs inside the test process, so the served pid is the test's own.
  EXPECT_THAT(logs.lines(),
              Contains("[SPPBridgeXPCService] serving the app from pid " + std::to_string(platform::process::getpid())));
  EXPECT_THAT(c.events->names(), Contains("reply"));
  ASSERT_TRUE(c.events->lastDeviceList());
  // The default world shows exactly one device in the list the start reply carries.
  EXPECT_EQ(c.events->lastDeviceList()->size(), 1u);

  c.events->clear();
  // Generation 3 comes back on the data callback, as the expectation "bridgeDidReceiveData(0102,
  // 3)" checks.
  c.service->connectWithGeneration(3, c.events->connectReply());
  env.runUntilIdle();
  EXPECT_THAT(c.events->texts(), Contains("reply(YES, nil)"));
  c.events->clear();
  c.service->send({0x01, 0x02}, 1);
  // Virtual time moves 0.1 s forward so the timed work behind the send can run.
  env.fastForwardBy(0.1);
  EXPECT_THAT(c.events->texts(), Contains("bridgeDidReceiveData(0102, 3)"));
  // With the data callbacks filtered out, the last event must be the pending transmit count
  // change.
  EXPECT_EQ(c.events->textsWithout("bridgeDidReceiveData").back(), "bridgePendingTxCountChanged(0, 1)");
  EXPECT_THAT(process.exits(), IsEmpty());
}

TEST_F(SPPBridgeXPCServiceTest, ASecondConnectionIsRefusedAndTheFirstKeepsItsHost) {
  Client& first = connect();
  first.service->startWithReply(first.events->reply());
  env.runUntilIdle();
  Client& second = connect();
  second.service->pingWithReply(second.events->reply());
  env.runUntilIdle();
  // The refused connection is invalidated exactly once, and its ping gets no answer at all.
  EXPECT_EQ(*second.invalidations, 1);
  EXPECT_THAT(second.events->names(), IsEmpty());
  EXPECT_THAT(logs.lines(), Contains(kRefusedLine));

  first.service->pingWithReply(first.events->reply());
  env.runUntilIdle();
  // Two replies on the first client: one for start and one for this ping.
  EXPECT_EQ(first.events->count("reply"), 2);
  EXPECT_EQ(*first.invalidations, 0);
  EXPECT_THAT(process.exits(), IsEmpty());
}

TEST_F(SPPBridgeXPCServiceTest, TheEndOfTheConnectionLogsAndExitsWithZero) {
  Client& c = connect();
  c.service->startWithReply(c.events->reply());
  env.runUntilIdle();
  c.connection->invalidate();
  env.runUntilIdle();
  // Exactly one exit is recorded, with code 0.
  EXPECT_THAT(process.exits(), ElementsAre(0));
  EXPECT_THAT(logs.lines(), Contains(kDroppedLine));
}

TEST_F(SPPBridgeXPCServiceTest, ThereIsNoWayBackToListeningOnceTheFirstConnectionEnded) {
  Client& first = connect();
  first.service->pingWithReply(first.events->reply());
  env.runUntilIdle();
  first.connection->invalidate();
  env.runUntilIdle();
  // Under the recorder the process lives on; a newcomer still finds the
  // instance that served the first one.
  Client& late = connect();
  // The late client pings without calling start first.
  late.service->pingWithReply(late.events->reply());
  env.runUntilIdle();
  EXPECT_EQ(*late.invalidations, 1);
  EXPECT_THAT(late.events->names(), IsEmpty());
  // A single launch shows the late client reached the instance that served the first one, which
  // still refuses it.
  EXPECT_EQ(platform::sim::XPCServices::launchCount(kServiceName), 1u);
}

}  // namespace
}  // namespace earlink::bridge
