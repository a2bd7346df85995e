// The relay program between real processes, on the real clock: every wait is
// for an expected event, bounded generously, never a fixed sleep.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "SPPBridgeClient/MacSPPXPCBridge.h"
#include "bridge_protocol/SPPBridgeXPC.h"
#include "bridge_protocol/SPPBridgeXPCClientDispatcher.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "bridge_service/SPPBridgeXPCService.h"
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/Environment.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceDirectory.h"
#include "platform/xpc/ServiceLauncher.h"
#include "tests/bridge_service/host/RecordingClient.h"
#include "tests/bridge_service/process/RelayLaunch.h"

namespace earlink::bridge {
namespace {

using testing::RecordingClient;
using testing::RelayLaunch;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using platform::xpc::Message;

// Generous: the slowest step seen on two oversubscribed cores under TSan took
// several seconds.
constexpr double kBound = 30.0;
constexpr const char* kMisbehavingServiceName = "co.orvane.test.misbehaving-relay";
constexpr const char* kPendingReport = "bridgePendingTxCountChanged";
const std::string kBudsAddress = "AC-DE-48-00-11-22";
const std::string kServingLine = "[SPPBridgeXPCService] serving the app from pid ";
const std::string kDroppedLine =
    "[SPPBridgeXPCService] connection dropped — exiting so the next one gets a fresh Bluetooth session";
const std::string kRefusedLine =
    "[SPPBridgeXPCService] refusing a second connection — this process is on its way out";

// Waits on the real clock for `done`, running the main run loop meanwhile:
// the bridge client's host callbacks, respawns and pings arrive there.
bool eventually(const std::function<bool()>& done) {
  const double deadline = platform::uptime() + kBound;
  while (!done()) {
    if (platform::uptime() >= deadline) return false;
    platform::RunLoop::main()->runUntil(platform::uptime() + 0.005);
  }
  return true;
}

bool processIsGone(int pid) { return ::kill(pid, 0) != 0; }

SPPBridgeData bytes(const std::string& text) { return SPPBridgeData(text.begin(), text.end()); }

// A client of the relay made of the bare XPC pieces: a connection by service
// name, the generated service proxy and a recording client.
struct RawClient {
  struct Counters {
    std::atomic<int> interrupted{0};
    std::atomic<int> invalidated{0};
    std::atomic<int> errors{0};
  };
  std::shared_ptr<platform::xpc::Connection> connection;
  std::shared_ptr<RecordingClient> events = std::make_shared<RecordingClient>();
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::shared_ptr<SPPBridgeXPCServiceProxy> service;

  int count(const std::string& name) const { return events->count(name); }
  bool saw(const std::string& text) const {
    for (const auto& t : events->texts()) {
      if (t == text) return true;
    }
    return false;
  }
  std::string lastPendingReport() const {
    std::string last;
    for (const auto& t : events->texts()) {
      if (t.rfind(kPendingReport, 0) == 0) last = t;
    }
    return last;
  }
};

class RelayProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string entries = std::string(kSPPBridgeXPCServiceName) + "=" + EARLINK_RELAY + ";" +
                                kMisbehavingServiceName + "=" + EARLINK_MISBEHAVING_RELAY;
    ::setenv(platform::xpc::ServiceDirectory::kOverrideVariable, entries.c_str(), 1);
    // The relay's own default world: one pair of connected, echoing earbuds.
    ::unsetenv(platform::sim::BluetoothWorldLoader::kWorldVariable);
  }

  RelayProcessTest() { platform::RunLoop::main()->addSource(port_, platform::RunLoopMode::Default); }

  // Each test ends with no service running, so that the next one's first
  // connection cannot reach a process on its way out.
  ~RelayProcessTest() override {
    for (auto& c : clients_) {
      if (c->connection->processIdentifier() > 0) pids_.push_back(c->connection->processIdentifier());
      c->connection->invalidate();
    }
    const double deadline = platform::uptime() + kBound;
    for (int pid : pids_) {
      // Gone once the launcher has reaped it; a bounded poll for that event.
      while (!processIsGone(pid) && platform::uptime() < deadline) {
        platform::RunLoop::main()->runUntil(platform::uptime() + 0.005);
      }
    }
    platform::RunLoop::main()->removeSource(port_);
  }

  std::shared_ptr<RawClient> makeClient(const std::string& serviceName = std::string(kSPPBridgeXPCServiceName)) {
    auto c = std::make_shared<RawClient>();
    c->connection = platform::xpc::Connection::makeWithServiceName(serviceName);
    c->connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
    c->connection->setExportedInterface(sppBridgeXPCClientInterface());
    c->connection->setExportedObject(std::make_shared<SPPBridgeXPCClientDispatcher>(c->events));
    c->connection->setInterruptionHandler([counters = c->counters] { ++counters->interrupted; });
    c->connection->setInvalidationHandler([counters = c->counters] { ++counters->invalidated; });
    c->service = SPPBridgeXPCServiceProxy::make(c->connection->remoteObjectProxyWithErrorHandler(
        [counters = c->counters](const platform::xpc::Error&) { ++counters->errors; }));
    c->connection->resume();
    clients_.push_back(c);
    return c;
  }

  // Starts the relay's bridge and waits for the answer.
  static bool start(RawClient& c) {
    const int before = c.count("reply");
    c.service->startWithReply(c.events->reply());
    return eventually([&] { return c.count("reply") > before; });
  }
  static bool ping(RawClient& c) {
    const int before = c.count("reply");
    c.service->pingWithReply(c.events->reply());
    return eventually([&] { return c.count("reply") > before; });
  }
  static bool connect(RawClient& c, SessionGeneration generation) {
    c.service->connectWithGeneration(generation, c.events->connectReply());
    return eventually([&] { return c.saw("reply(YES, nil)"); });
  }
  // Sends `text` as the given sequence and waits for the earbuds' echo and
  // for the service's pending count to come back to 0 for that sequence.
  static bool echo(RawClient& c, const std::string& text, SendSequence sequence, SessionGeneration generation) {
    c.service->send(bytes(text), sequence);
    std::string hex;
    for (unsigned char ch : text) hex += fmt::format("{:02x}", ch);
    const std::string echoed = fmt::format("bridgeDidReceiveData({}, {})", hex, generation);
    const std::string drained = fmt::format("bridgePendingTxCountChanged(0, {})", sequence);
    return eventually([&] { return c.saw(echoed) && c.lastPendingReport() == drained; });
  }

  std::vector<std::shared_ptr<RawClient>> clients_;
  std::vector<int> pids_;

 private:
  std::shared_ptr<platform::RunLoopSource> port_ = platform::RunLoopSource::makePort();
};

TEST_F(RelayProcessTest, StartPingDevicesConnectAndEchoWithThePendingCountBackToZero) {
  auto c = makeClient();
  ASSERT_TRUE(start(*c));
  const int pid = c->connection->processIdentifier();
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, platform::process::getpid());
  auto devices = c->events->lastDeviceList();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(deviceInfoName(devices->front()), "Quillpods");
  EXPECT_EQ(deviceInfoAddress(devices->front()), kBudsAddress);
  EXPECT_EQ(deviceInfoIsConnected(devices->front()), true);
  ASSERT_TRUE(ping(*c));
  // The start registers for device notifications on the relay's I/O thread
  // and reports the earbuds found connected then, in no set order with the
  // replies: what follows is counted from after that report.
  ASSERT_TRUE(eventually([&] { return c->count("deviceDidConnect") == 1; }));

  c->events->clear();
  ASSERT_TRUE(connect(*c, 1));
  ASSERT_TRUE(eventually([&] { return c->events->namesWithout(kPendingReport).size() >= 6; }));
  // The channel's events, then the reply framed by the live state and a
  // fresh list.
  EXPECT_THAT(c->events->namesWithout(kPendingReport),
              ElementsAre("bridgeStateChanged", "availableDevicesChanged", "bridgeDidConnect", "bridgeStateChanged",
                          "reply", "availableDevicesChanged"));
  EXPECT_TRUE(c->saw(fmt::format("bridgeStateChanged(YES, \"{}\", 1)", kBudsAddress)));
  EXPECT_TRUE(c->saw("bridgeDidConnect(1)"));

  c->events->clear();
  EXPECT_TRUE(echo(*c, "hello", 1, 1));
  EXPECT_TRUE(echo(*c, "again", 2, 1));
  EXPECT_EQ(c->counters->errors, 0);
  EXPECT_EQ(c->connection->processIdentifier(), pid);
}

TEST_F(RelayProcessTest, ASecondConnectionIsRefusedWhileTheFirstKeepsWorking) {
  auto first = makeClient();
  ASSERT_TRUE(start(*first));
  ASSERT_TRUE(connect(*first, 1));

  auto second = makeClient();
  second->service->pingWithReply(second->events->reply());
  ASSERT_TRUE(eventually([&] { return second->counters->invalidated == 1; }));
  EXPECT_EQ(second->counters->errors, 1);
  EXPECT_EQ(second->count("reply"), 0);
  EXPECT_EQ(second->connection->processIdentifier(), 0);

  EXPECT_TRUE(ping(*first));
  EXPECT_TRUE(echo(*first, "still here", 1, 1));
  EXPECT_EQ(first->counters->interrupted + first->counters->invalidated, 0);
}

TEST_F(RelayProcessTest, InvalidatingTheClientConnectionEndsTheRelay) {
  auto c = makeClient();
  ASSERT_TRUE(start(*c));
  const int pid = c->connection->processIdentifier();
  ASSERT_GT(pid, 0);
  c->connection->invalidate();
  EXPECT_TRUE(eventually([&] { return processIsGone(pid); }));
}

TEST_F(RelayProcessTest, KillNineIsAnInterruptionAndTheNextMessageGetsAFreshRelay) {
  auto c = makeClient();
  ASSERT_TRUE(start(*c));
  ASSERT_TRUE(connect(*c, 1));
  ASSERT_TRUE(echo(*c, "one", 1, 1));
  const int pid = c->connection->processIdentifier();
  pids_.push_back(pid);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return c->counters->interrupted == 1; }));
  EXPECT_EQ(c->counters->invalidated, 0);

  // A fresh process with a fresh Bluetooth state and its own numbering.
  c->events->clear();
  ASSERT_TRUE(start(*c));
  EXPECT_NE(c->connection->processIdentifier(), pid);
  ASSERT_TRUE(connect(*c, 2));
  EXPECT_TRUE(echo(*c, "two", 1, 2));
}

class RelayBrokenServiceFrameTest : public RelayProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RelayBrokenServiceFrameTest, EndsTheClientConnectionAndNothingAfterItIsActedOn) {
  auto c = makeClient(kMisbehavingServiceName);
  ASSERT_TRUE(start(*c));
  pids_.push_back(c->connection->processIdentifier());
  c->service->disconnectWithReason(GetParam(), 0);
  ASSERT_TRUE(eventually([&] { return c->counters->invalidated == 1; }));
  EXPECT_EQ(c->count("bridgeDidConnect"), 0);
  EXPECT_THAT(c->events->names(), ElementsAre("reply"));
}

INSTANTIATE_TEST_SUITE_P(Frames, RelayBrokenServiceFrameTest,
                         ::testing::Values("malformed", "oversized", "wrongKinds", "unknownSelector"),
                         [](const auto& info) { return std::string(info.param); });

// The bridge client of the plug-in against the real relay.
TEST_F(RelayProcessTest, TheBridgeClientRespawnsAKilledRelayAndReportsTheRestart) {
  platform::testing::LogCapture logs;
  auto startedPids = [&] {
    std::vector<int> pids;
    const std::string prefix = "[SPPBridgeXPCProxy] bridge service started (pid ";
    for (const auto& line : logs.lines()) {
      if (line.rfind(prefix, 0) == 0) pids.push_back(std::atoi(line.c_str() + prefix.size()));
    }
    return pids;
  };
  // Main thread only; shared, so a late callback never meets a finished test.
  auto host = std::make_shared<std::vector<std::string>>();
  auto bridge = MacSPPXPCBridge::make();
  // The respawn is what this test is about, not its spacing: a short first
  // delay keeps the wait for the second relay to the launch itself.
  bridge->setInitialRespawnDelayForTesting(0.05);
  bridge->setSessionConnectedHandler([host](SessionGeneration g) { host->push_back(fmt::format("connected {}", g)); });
  bridge->setSessionDisconnectedHandler([host](const std::string& reason, SessionGeneration g) {
    host->push_back(fmt::format("disconnected {} {}", reason, g));
  });
  bridge->setSessionDataReceivedHandler([host](const SPPBridgeData& data, SessionGeneration g) {
    host->push_back(fmt::format("data {} {}", std::string(data.begin(), data.end()), g));
  });
  auto contains = [host](const std::string& line) {
    return std::find(host->begin(), host->end(), line) != host->end();
  };
  auto connectAndEcho = [&](SessionGeneration g, const std::string& text) {
    auto ok = std::make_shared<std::optional<bool>>();
    bridge->bridgeConnect(g, [ok](bool result, std::optional<std::string>) { *ok = result; });
    if (!eventually([&] { return ok->has_value(); }) || !**ok) return false;
    if (!eventually([&] { return contains(fmt::format("connected {}", g)); })) return false;
    if (!bridge->isBridgeConnected() || bridge->connectedDeviceAddress() != kBudsAddress) return false;
    bridge->bridgeSend(bytes(text));
    return eventually([&] {
      return contains(fmt::format("data {} {}", text, g)) && bridge->bridgePendingTxCount() == 0;
    });
  };

  bridge->start();
  ASSERT_TRUE(eventually([&] { return startedPids().size() == 1; }));
  const int firstPid = startedPids().front();
  pids_.push_back(firstPid);
  EXPECT_TRUE(eventually([&] { return bridge->bridgeAvailableDevices().size() == 1; }));
  ASSERT_TRUE(connectAndEcho(1, "ping"));

  ASSERT_EQ(::kill(firstPid, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return contains("disconnected bridgeServiceRestarted 1"); }));
  ASSERT_TRUE(eventually([&] { return startedPids().size() == 2; }));
  const int secondPid = startedPids().back();
  pids_.push_back(secondPid);
  EXPECT_NE(secondPid, firstPid);
  EXPECT_FALSE(bridge->isBridgeConnected());
  EXPECT_TRUE(connectAndEcho(2, "pong"));

  // Letting go of the client ends the relay by itself.
  bridge.reset();
  EXPECT_TRUE(eventually([&] { return processIsGone(secondPid); }));
}

// Whether this process has a relay child that has not ended yet (one that
// has ended but is not yet reaped counts as ended).
bool aRelayIsRunning() {
  static const std::string relay = std::filesystem::canonical(EARLINK_RELAY).string();
  const int self = platform::process::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read at once: the process may end meanwhile.
    char text[512];
    const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    char state = 0;
    int parent = 0;
    if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != self || state == 'Z') continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error).string() == relay) return true;
  }
  return false;
}

std::shared_ptr<MacSPPXPCBridge> startedBridge() {
  auto bridge = MacSPPXPCBridge::make();
  // Whether the client reconnects after a restart is the point, not its
  // spacing.
  bridge->setInitialRespawnDelayForTesting(0.05);
  bridge->start();
  return bridge;
}

// A connect is answered "unavailable" while the client waits to reconnect;
// the host asks again until one succeeds.
bool connectsEventually(MacSPPXPCBridge& bridge) {
  auto connected = std::make_shared<bool>(false);
  auto answered = std::make_shared<bool>(true);
  return eventually([&] {
    if (*connected) return true;
    if (*answered) {
      *answered = false;
      bridge.bridgeConnect(1, [connected, answered](bool ok, std::optional<std::string>) {
        *connected = ok;
        *answered = true;
      });
    }
    return false;
  });
}

// The three ways the host lets go of the client's first connection while
// its relay is still starting, one after the other in each round: a bridge
// released while its connect is on the way, one released right after start,
// and one whose service is restarted right after start. The last one, made
// after the others, connects later; every relay ends with its client. A
// relay wedged by any of them never ends and refuses every later connection,
// so a wedge fails the round it happens in.
TEST_F(RelayProcessTest, AfterEachEarlyReleaseALaterConnectSucceedsAndEveryRelayEnds) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    auto whileConnecting = startedBridge();
    whileConnecting->bridgeConnect(1, [](bool, std::optional<std::string>) {});
    whileConnecting.reset();
    startedBridge().reset();
    auto restarted = startedBridge();
    restarted->restartService();
    ASSERT_TRUE(connectsEventually(*restarted)) << "round " << round;
    restarted.reset();
    ASSERT_TRUE(eventually([] { return !aRelayIsRunning(); })) << "round " << round;
  }
}

// The tests below play the launcher, to see the relay's exit status and its
// standard error, and to write frames no client would.
class RelayLaunchTest : public ::testing::Test {
 protected:
  RelayLaunchTest() : relay_(EARLINK_RELAY, std::string(kSPPBridgeXPCServiceName)) {}

  // The first message of a connection is the listener's verdict.
  bool accepted(int fd) {
    auto verdict = relay_.read(fd);
    return verdict && *verdict == Message::controlWord(platform::xpc::kControlAccepted);
  }
  // Sends a call with a reply block and waits for its reply, passing over
  // the events the relay sends meanwhile.
  bool answered(int fd, const std::string& selector, std::uint64_t replyId) {
    if (!relay_.sendFrame(fd, Message::call(selector, platform::plist::Value::array(), replyId))) return false;
    while (auto message = relay_.read(fd)) {
      if (message->kind == Message::Kind::Reply && message->replyId == replyId) return true;
    }
    return false;
  }

  RelayLaunch relay_;
};

TEST_F(RelayLaunchTest, ServesOneClientRefusesASecondAndExitsWithZeroWhenTheClientGoes) {
  ASSERT_TRUE(relay_.started());
  const int first = relay_.connect();
  ASSERT_TRUE(accepted(first));
  ASSERT_TRUE(answered(first, "startWithReply:", 1));

  const int second = relay_.connect();
  auto refused = relay_.readUntilClosed(second);
  ASSERT_TRUE(refused);
  EXPECT_THAT(*refused, ElementsAre(Message::controlWord(platform::xpc::kControlRefused)));
  EXPECT_TRUE(answered(first, "pingWithReply:", 2));

  relay_.close(first);
  auto status = relay_.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string err = relay_.standardError();
  // The pid is the relay's own.
  EXPECT_THAT(err, HasSubstr(kServingLine + std::to_string(relay_.pid()) + "\n"));
  EXPECT_THAT(err, HasSubstr(kRefusedLine + "\n"));
  EXPECT_THAT(err, HasSubstr(kDroppedLine + "\n"));
}

TEST_F(RelayLaunchTest, AClientLeavingMidConnectStillEndsTheRelayWithZero) {
  // The bridge's I/O thread and the main thread are busy with the connect
  // when the connection drops: the exit must not run static destructors
  // under them.
  const int fd = relay_.connect();
  ASSERT_TRUE(accepted(fd));
  ASSERT_TRUE(answered(fd, "startWithReply:", 1));
  ASSERT_TRUE(relay_.sendFrame(fd, Message::call("connectWithGeneration:reply:", platform::plist::Value::array({1}), 2)));
  ASSERT_TRUE(relay_.sendFrame(fd, Message::call("send:sequence:",
                                                 platform::plist::Value::array({platform::plist::data("x"), 1}))));
  relay_.close(fd);
  auto status = relay_.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_THAT(relay_.standardError(), HasSubstr(kDroppedLine));
}

class RelayBrokenClientFrameTest : public RelayLaunchTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string brokenBytes() {
    const std::string kind = GetParam();
    if (kind == "oversized") return std::string("\x7f\xff\xff\xff", 4);
    if (kind == "malformed") return std::string("\x00\x00\x00\x02\xc1\xc1", 6);
    auto message = kind == "wrongKinds"
                       ? Message::call("connectWithGeneration:reply:", platform::plist::Value::array({"seven"}), 7)
                       : Message::call("explode:", platform::plist::Value::array(), 7);
    auto frame = platform::xpc::encodeFrame(message.toValue());
    return std::string(frame->begin(), frame->end());
  }
};

TEST_P(RelayBrokenClientFrameTest, EndsTheConnectionAndTheRelayCleanly) {
  const int fd = relay_.connect();
  ASSERT_TRUE(accepted(fd));
  ASSERT_TRUE(answered(fd, "startWithReply:", 1));
  ASSERT_TRUE(relay_.sendBytes(fd, brokenBytes()));
  // Sent after the broken frame; never answered.
  relay_.sendFrame(fd, Message::call("pingWithReply:", platform::plist::Value::array(), 2));
  auto after = relay_.readUntilClosed(fd);
  ASSERT_TRUE(after);
  for (const auto& message : *after) EXPECT_NE(message.kind, Message::Kind::Reply) << "nothing is answered";
  auto status = relay_.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_THAT(relay_.standardError(), HasSubstr(kDroppedLine));
}

INSTANTIATE_TEST_SUITE_P(Frames, RelayBrokenClientFrameTest,
                         ::testing::Values("malformed", "oversized", "wrongKinds", "unknownSelector"),
                         [](const auto& info) { return std::string(info.param); });

// A relay that no launcher started can never be reached: it says why and
// exits with a failure status instead of lingering.
struct MisstartCase {
  const char* name;
  // The bootstrap setting the relay sees (empty: none).
  const char* bootstrapSetting;
  // A line that must precede the relay's own, if any.
  const char* platformLine;
  friend void PrintTo(const MisstartCase& c, std::ostream* os) { *os << c.name; }
};

class RelayWithoutLauncherTest : public ::testing::TestWithParam<MisstartCase> {};

TEST_P(RelayWithoutLauncherTest, ExitsWithAFailureStatusAndAClearLine) {
  RelayLaunch relay(EARLINK_RELAY, std::string(kSPPBridgeXPCServiceName),
                    {std::string(platform::xpc::detail::ServiceLauncher::kBootstrapVariable) + "=" +
                     GetParam().bootstrapSetting});
  ASSERT_TRUE(relay.started());
  auto status = relay.waitForExit();
  ASSERT_TRUE(status) << "the relay is still running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), SPPBridgeXPCService::kExitNoLauncher);
  const std::string err = relay.standardError();
  EXPECT_THAT(err, HasSubstr("[SPPBridgeXPCService] no launcher channel — this program is started by the XPC "
                             "launcher; exiting\n"));
  if (*GetParam().platformLine) {
    EXPECT_THAT(err, HasSubstr(GetParam().platformLine));
  }
  EXPECT_THAT(err, Not(HasSubstr(kServingLine)));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RelayWithoutLauncherTest,
    ::testing::Values(MisstartCase{"NoSetting", "", ""},
                      MisstartCase{"NotASocket", "9", "ignoring a bootstrap setting that names no launcher channel"},
                      MisstartCase{"NotANumber", "three", "ignoring a bootstrap setting that names no launcher channel"}),
    [](const ::testing::TestParamInfo<MisstartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace earlink::bridge
