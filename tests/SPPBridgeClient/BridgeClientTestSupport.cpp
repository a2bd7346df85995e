/*
 * Implements the shared fixture for the bridge client tests: a test peer that reads the proxy's
 * guarded connection and replays a connected event through any given connection, a thread-checked
 * trace of what the host's handlers and completions receive, and helpers that drive the fake
 * service through start, channel opening, connect and termination. Each helper that triggers work
 * calls env.runUntilIdle() afterwards, so the assertions that follow see the queued deliveries
 * already made. The trace remembers whether any line was added off the main thread, and the
 * fixture's destructor checks that flag after the bridge is gone.
 */
#include "tests/SPPBridgeClient/BridgeClientTestSupport.h"

#include <fmt/format.h>

#include "platform/foundation/Thread.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/XPCServices.h"

namespace earlink::bridge {

// Takes the proxy's own lock so the read cannot race with the proxy replacing or clearing
// connection_. The result is null while no connection is open.
std::shared_ptr<platform::xpc::Connection> SPPBridgeXPCProxyTestPeer::connection(SPPBridgeXPCProxy& proxy) {
  std::lock_guard guard(proxy.lock_);
  return proxy.connection_;
}

// Calls the private handler directly with an arbitrary `from`, so a test can deliver an event
// through a connection that is no longer the current one.
void SPPBridgeXPCProxyTestPeer::serviceDidConnect(SPPBridgeXPCProxy& proxy, SessionGeneration generation,
                                                  const std::shared_ptr<platform::xpc::Connection>& from) {
  proxy.serviceDidConnect(generation, from);
}

namespace testsupport {

void HostTrace::add(std::string line) {
  std::lock_guard lock(mutex_);
  // Once any call comes from another thread, offMain_ stays set; nothing clears it, not even
  // take().
  if (!platform::Thread::isMainThread()) offMain_ = true;
  lines_.push_back(std::move(line));
}

std::vector<std::string> HostTrace::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Returns the lines so far and leaves the trace empty, so consecutive takes see only what happened
// in between. The off-main flag is kept.
std::vector<std::string> HostTrace::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

bool HostTrace::sawOffMainThread() const {
  std::lock_guard lock(mutex_);
  return offMain_;
}

// Each line is the event name followed by its payload and generation, e.g. bytes "hi" in
// generation 5 become "data hi 5". The lambdas capture this, so the trace must outlive any
// delivery; the fixture declares host before bridge and resets bridge first in its destructor.
void HostTrace::attach(SPPBridgeXPCProxy& bridge) {
  bridge.setSessionDataReceivedHandler([this](const SPPBridgeData& data, SessionGeneration g) {
    add(fmt::format("data {} {}", std::string(data.begin(), data.end()), g));
  });
  bridge.setSessionDisconnectedHandler(
      [this](const std::string& reason, SessionGeneration g) { add(fmt::format("disconnected {} {}", reason, g)); });
  bridge.setSessionConnectedHandler([this](SessionGeneration g) { add(fmt::format("connected {}", g)); });
  bridge.setSessionOutputReadyHandler([this](SessionGeneration g) { add(fmt::format("outputReady {}", g)); });
  bridge.setDeviceConnectedHandler([this](const SPPBridgeDeviceInfo& d) {
    // A device whose address cannot be read is recorded with "?" instead.
    add("deviceConnected " + deviceInfoAddress(d).value_or("?"));
  });
  bridge.setDeviceDisconnectedHandler([this](const SPPBridgeDeviceInfo& d) {
    add("deviceDisconnected " + deviceInfoAddress(d).value_or("?"));
  });
}

// Formats as name, YES or NO, then describe(reason); a successful connect of generation 5 with no
// reason shows up as "connect 5 YES nil".
SPPBridgeConnectCompletion HostTrace::completion(const std::string& name) {
  return [this, name](bool ok, std::optional<std::string> reason) {
    add(fmt::format("{} {} {}", name, ok ? "YES" : "NO", describe(reason)));
  };
}

// Attaching in the constructor records every handler call a test triggers, starting before any of
// its own setup runs.
BridgeClientTest::BridgeClientTest() { host.attach(*bridge); }

// Releasing the bridge first and then draining lets deliveries scheduled during teardown run
// before the main-thread check.
BridgeClientTest::~BridgeClientTest() {
  bridge.reset();
  env.runUntilIdle();
  EXPECT_FALSE(host.sawOffMainThread());
}

// Looks up the pid of the service running under the real name; the tests expect 0 once it has
// exited.
int BridgeClientTest::servicePid() const {
  return platform::sim::XPCServices::runningProcessIdentifier(std::string(kSPPBridgeXPCServiceName));
}

void BridgeClientTest::startBridge() {
  bridge->start();
  env.runUntilIdle();
}

// The order follows a relay's opened channel: the state change with the address, then the device
// list showing that address connected, then the connected event. If no service has launched yet,
// the ASSERT fails the test and returns before anything is sent.
void BridgeClientTest::serviceOpensChannel(SessionGeneration generation, const std::string& address) {
  auto s = service();
  ASSERT_TRUE(s);
  s->client()->bridgeStateChangedWithIsConnected(true, address, generation);
  s->client()->availableDevicesChanged({earbuds(address, true)});
  s->client()->bridgeDidConnectWithGeneration(generation);
}

// Drains after the host's call so the request reaches the service before the channel events, then
// answers YES, which runs the completion named "connect <generation>".
void BridgeClientTest::connectSession(SessionGeneration generation, const std::string& address) {
  bridge->bridgeConnect(generation, host.completion(fmt::format("connect {}", generation)));
  env.runUntilIdle();
  serviceOpensChannel(generation, address);
  ASSERT_TRUE(service()->answerConnect(generation, true, std::nullopt));
  env.runUntilIdle();
}

// Draining lets the client handle the interruption. A respawn waits out the reconnect delay, so
// tests fast-forward for it.
void BridgeClientTest::terminateService() {
  platform::sim::XPCServices::terminate(std::string(kSPPBridgeXPCServiceName));
  env.runUntilIdle();
}

std::size_t BridgeClientTest::loggedCount(const std::string& prefix) const {
  std::size_t n = 0;
  // rfind(prefix, 0) can only match at position 0, so a line counts only if it starts with prefix;
  // "WARNING" in the middle of a line is not counted.
  for (const auto& line : logs.lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// All devices share one name and differ only in address and connected flag, so device-list
// comparisons turn on those two.
SPPBridgeDeviceInfo earbuds(const std::string& address, bool connected) {
  return makeSPPBridgeDeviceInfo("Quillpods", address, connected);
}

}  // namespace testsupport
}  // namespace earlink::bridge
