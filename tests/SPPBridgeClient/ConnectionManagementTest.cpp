// Keeping a working service connection: the start message, respawn after a
// lost connection, liveness pings, forced restarts and their spacing.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/foundation/Process.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/XPCServices.h"
#include "tests/SPPBridgeClient/BridgeClientTestSupport.h"

namespace earlink::bridge {
namespace {

using testsupport::BridgeClientTest;
using Kill = platform::testing::ProcessRecorder::Kill;

// The exact line logged for a restart after a missed ping. loggedCount matches it as a prefix, so
// a count of one means that restart was logged once.
const std::string kWedgeByPing =
    "[SPPBridgeXPCProxy] wedge suspected (the service did not answer a ping) — restarting the bridge service";

// Reading the mirrors and the bundle identifier must not launch the service, even after the queue
// has drained.
TEST_F(BridgeClientTest, ANewBridgeAnswersFromItsMirrorsWithoutOpeningAConnection) {
  EXPECT_EQ(bridge->serviceBundleIdentifier(), "co.orvane.companion.ear-link-relay");
  EXPECT_FALSE(bridge->isBridgeConnected());
  EXPECT_EQ(bridge->connectedDeviceAddress(), std::nullopt);
  EXPECT_EQ(bridge->bridgePendingTxCount(), 0);
  env.runUntilIdle();
  EXPECT_EQ(services.launches(), 0u);
}

// A second start() while the first is pending must neither launch a second service nor send a
// second start message.
TEST_F(BridgeClientTest, StartTwiceSendsOneStartPerConnection) {
  bridge->start();
  bridge->start();
  env.runUntilIdle();
  ASSERT_EQ(services.launches(), 1u);
  EXPECT_EQ(service()->count("start"), 1u);
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] opened a connection to co.orvane.companion.ear-link-relay"));
  EXPECT_TRUE(logged(fmt::format("[SPPBridgeXPCProxy] bridge service started (pid {})", servicePid())));

  // The next connection gets its own start.
  terminateService();
  // One second is the initial reconnect delay, so by then the bridge has respawned and sent start
  // to the new service.
  env.fastForwardBy(1);
  ASSERT_EQ(services.launches(), 2u);
  EXPECT_EQ(service()->count("start"), 1u);
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] bridge service connection interrupted"));
}

// Each iteration checks both sides of the expected delay: 0.25 s short of it there is no relaunch,
// and at the delay there is exactly one. The delay doubles from 1 s and is capped, so after 16 s
// the next would be 32 s and is held at 30 s.
TEST_F(BridgeClientTest, ReconnectDelaysDoubleUpToThirtySecondsAndStartOverAfterAStartReply) {
  // Services that never answer start keep the delay growing.
  services.setConfigure([](testsupport::FakeBridgeService& s) { s.setAnswersStart(false); });
  startBridge();
  ASSERT_EQ(services.launches(), 1u);
  for (double delay : {1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
    const std::size_t before = services.launches();
    terminateService();
    env.fastForwardBy(delay - 0.25);
    EXPECT_EQ(services.launches(), before) << "reconnected before " << delay << " s";
    env.fastForwardBy(0.25);
    EXPECT_EQ(services.launches(), before + 1) << "no reconnect after " << delay << " s";
  }

  // A start reply brings the delay back to 1 s.
  ASSERT_EQ(service()->answerHeldStarts(), 1u);
  env.runUntilIdle();
  const std::size_t before = services.launches();
  terminateService();
  env.fastForwardBy(0.75);
  EXPECT_EQ(services.launches(), before);
  env.fastForwardBy(0.25);
  EXPECT_EQ(services.launches(), before + 1);
}

TEST_F(BridgeClientTest, AnInjectedFirstReconnectDelayDoublesAndComesBackAfterAStartReply) {
  services.setConfigure([](testsupport::FakeBridgeService& s) { s.setAnswersStart(false); });
  // Powers of two, so that virtual time lands on each delay exactly.
  constexpr double kFirst = 1.0 / 64;
  // Replaces the 1 s starting delay, so doubling gives 1/64, 1/32, 1/16 and 1/8 s.
  bridge->setInitialRespawnDelayForTesting(kFirst);
  startBridge();
  // True only if nothing relaunched at half the delay and exactly one launch happened at the full
  // delay.
  auto reconnectsAfter = [&](double delay) {
    const std::size_t before = services.launches();
    terminateService();
    env.fastForwardBy(delay / 2);
    if (services.launches() != before) return false;
    env.fastForwardBy(delay / 2);
    return services.launches() == before + 1;
  };
  for (double delay : {kFirst, 2 * kFirst, 4 * kFirst, 8 * kFirst}) EXPECT_TRUE(reconnectsAfter(delay)) << delay;
  ASSERT_EQ(service()->answerHeldStarts(), 1u);
  env.runUntilIdle();
  // After the start reply the delay falls back to the injected first value, not to 1 s.
  EXPECT_TRUE(reconnectsAfter(kFirst));
}

// A call other than start opens a connection without sending start. Losing that connection
// schedules no respawn, even after 60 s, and the proxy has no current connection until the next
// call reconnects.
TEST_F(BridgeClientTest, AConnectionLostBeforeStartIsNotReplacedUntilTheNextCall) {
  bridge->bridgeClearPendingOutput();
  env.runUntilIdle();
  ASSERT_EQ(services.launches(), 1u);
  terminateService();
  env.fastForwardBy(60);
  EXPECT_EQ(services.launches(), 1u);
  EXPECT_FALSE(SPPBridgeXPCProxyTestPeer::connection(*bridge));
  bridge->bridgeClearPendingOutput();
  env.runUntilIdle();
  EXPECT_EQ(services.launches(), 2u);
  // Not started: the service's bridge is left alone.
  EXPECT_EQ(service()->calls(), std::vector<std::string>{"clearPendingOutput"});
}

// Timeline: the first ping goes out at 15 s, and its answer at 24 s arrives inside the 10 s limit,
// so there is no kill and no wedge line. The next ping goes out at 30 s, 15 s after the previous
// one.
TEST_F(BridgeClientTest, PingsEveryFifteenSecondsAndAnAnswerAfterNineSecondsCountsAsAlive) {
  services.setConfigure([](testsupport::FakeBridgeService& s) { s.setAnswersPing(false); });
  startBridge();
  env.fastForwardBy(14.75);
  EXPECT_EQ(service()->count("ping"), 0u);
  env.fastForwardBy(0.25);
  EXPECT_EQ(service()->count("ping"), 1u);
  env.fastForwardBy(9);
  EXPECT_EQ(service()->answerHeldPings(), 1u);
  env.fastForwardBy(5);
  EXPECT_TRUE(processes.kills().empty());
  EXPECT_EQ(loggedCount("[SPPBridgeXPCProxy] wedge suspected"), 0u);
  EXPECT_EQ(service()->count("ping"), 1u);
  env.fastForwardBy(1);
  EXPECT_EQ(service()->count("ping"), 2u);
  EXPECT_EQ(services.launches(), 1u);
}

// The ping goes out at 15 s. At 24.75 s there is still no kill; at 25 s the service gets signal 9
// once and one wedge line is logged. A second later a new service has been launched and sent its
// own start.
TEST_F(BridgeClientTest, APingUnansweredForTenSecondsKillsTheServiceOnceAndReconnects) {
  services.setConfigure([](testsupport::FakeBridgeService& s) { s.setAnswersPing(false); });
  startBridge();
  const int firstPid = servicePid();
  env.fastForwardBy(15);
  env.fastForwardBy(9.75);
  EXPECT_TRUE(processes.kills().empty());
  env.fastForwardBy(0.25);
  EXPECT_EQ(processes.kills(), (std::vector<Kill>{Kill{firstPid, 9}}));
  EXPECT_EQ(loggedCount(kWedgeByPing), 1u);

  env.fastForwardBy(1);
  ASSERT_EQ(services.launches(), 2u);
  EXPECT_EQ(service()->count("start"), 1u);
  EXPECT_NE(servicePid(), firstPid);
}

TEST_F(BridgeClientTest, AServiceThatWasNeverReachedIsNotKilled) {
  // Pid 0: the peer never answered, so there is nobody to signal.
  services.setAccepts(false);
  startBridge();
  // 25 s covers the 15 s ping interval plus the 10 s answer limit.
  env.fastForwardBy(25);
  EXPECT_EQ(loggedCount(kWedgeByPing), 1u);
  EXPECT_TRUE(processes.kills().empty());
}

// One result the recorder returns for the kill, as an errno value or 0, and whether a warning line
// is expected for it.
struct KillFailureCase {
  const char* name;
  int result;
  bool warns;
};
// Names each parameterised case in test output by its name field.
void PrintTo(const KillFailureCase& c, std::ostream* os) { *os << c.name; }

class BridgeClientKillFailureTest : public BridgeClientTest, public ::testing::WithParamInterface<KillFailureCase> {};

// Whatever the kill returns, the service gets signal 9 once and a new one launches within 1 s.
// Only EPERM produces the warning, not 0 or ESRCH, and its text carries the generic category
// message for that errno.
TEST_P(BridgeClientKillFailureTest, OnlyAFailureOtherThanAGoneProcessIsLoggedAndTheConnectionIsDroppedAllTheSame) {
  startBridge();
  const int pid = servicePid();
  processes.setKillResult(GetParam().result);
  bridge->restartService();
  env.fastForwardBy(1);
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] restarting the bridge service"));
  EXPECT_EQ(processes.kills(), (std::vector<Kill>{Kill{pid, 9}}));
  const std::string warning =
      fmt::format("[SPPBridgeXPCProxy] WARNING: could not terminate helper {}: {}; forced recovery may fail", pid,
                  std::generic_category().message(GetParam().result));
  EXPECT_EQ(logged(warning), GetParam().warns) << warning;
  EXPECT_EQ(loggedCount("[SPPBridgeXPCProxy] WARNING"), GetParam().warns ? 1u : 0u);
  EXPECT_EQ(services.launches(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeClientKillFailureTest,
                         ::testing::Values(KillFailureCase{"Killed", 0, false},
                                           KillFailureCase{"AlreadyGone", ESRCH, false},
                                           KillFailureCase{"NotPermitted", EPERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Records whether the connection was still open when the signal went out.
class SignalOrderObserver final : public platform::process::Observer {
 public:
  // Holds the connection taken from the proxy before the restart, so didKill can read its state at
  // the moment the signal goes out.
  explicit SignalOrderObserver(std::shared_ptr<platform::xpc::Connection> connection)
      : connection_(std::move(connection)) {}
  void didExit(int) override {}
  // Runs for each kill sent while the observer is installed. It records whether the connection was
  // still valid at that moment, counts the call, and returns 0, the same result as the "Killed"
  // failure case.
  int didKill(int, int) override {
    openAtKill_ = !connection_->isInvalidated();
    ++kills_;
    return 0;
  }
  bool openAtKill() const { return openAtKill_; }
  int kills() const { return kills_; }

 private:
  std::shared_ptr<platform::xpc::Connection> connection_;
  bool openAtKill_ = false;
  int kills_ = 0;
};

TEST_F(BridgeClientTest, AForcedRestartSignalsTheServiceWhileItsConnectionIsStillOpen) {
  // Once invalidated the service exits by itself, and a signal sent after
  // that could reach whatever process inherits its identifier.
  startBridge();
  auto connection = SPPBridgeXPCProxyTestPeer::connection(*bridge);
  ASSERT_TRUE(connection);
  auto observer = std::make_shared<SignalOrderObserver>(connection);
  // The observer is installed only around restartService(), so it sees just the kill that call
  // sends before returning. It is removed again before draining.
  platform::process::setObserver(observer);
  bridge->restartService();
  platform::process::setObserver(nullptr);
  EXPECT_EQ(observer->kills(), 1);
  EXPECT_TRUE(observer->openAtKill());
  // The connection is invalidated by the time restartService() returns, so the open state seen at
  // the kill shows the signal went out first.
  EXPECT_TRUE(connection->isInvalidated());
  env.runUntilIdle();
}

// The wedge report restarts once and starts the spacing. An explicit restartService() inside that
// spacing still kills at once, giving two kills and three launches.
TEST_F(BridgeClientTest, RestartServiceKillsEvenWithinTheRestartSpacing) {
  startBridge();
  service()->client()->bridgeSuspectsWedgeWithReason("stuck", 0);
  env.fastForwardBy(1);
  ASSERT_EQ(processes.kills().size(), 1u);
  bridge->restartService();
  env.fastForwardBy(2);
  EXPECT_EQ(processes.kills().size(), 2u);
  EXPECT_EQ(services.launches(), 3u);
}

// One wedge report after another on the service of the moment, with the
// clocks moved in between: whether each restarts at once or is put off.
struct SpacingStep {
  double wallSeconds;    // the wall clock alone moves this far first
  double uptimeSeconds;  // then both clocks move this far
  bool restarts;         // the report kills at once
  int retryInSeconds;    // otherwise: the wait in the "retrying in" line
};

class BridgeClientSpacingTest : public BridgeClientTest {
 protected:
  // For each step this moves the wall clock, then both clocks, then reports a wedge on the service
  // of the moment. The kill count may grow only on steps marked restarts, and deferred steps must
  // log the retry wait; the trailing 1 s lets the reconnect finish.
  void run(const std::vector<SpacingStep>& steps) {
    startBridge();
    std::size_t kills = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const SpacingStep& step = steps[i];
      env.advanceWallClock(step.wallSeconds);
      env.fastForwardBy(step.uptimeSeconds);
      auto s = service();
      ASSERT_TRUE(s);
      s->client()->bridgeSuspectsWedgeWithReason("stuck", 0);
      env.runUntilIdle();
      if (step.restarts) ++kills;
      EXPECT_EQ(processes.kills().size(), kills) << "step " << i;
      if (!step.restarts) {
        EXPECT_TRUE(logged(fmt::format(
            "[SPPBridgeXPCProxy] wedge suspected (stuck) but a restart ran recently — retrying in {} s",
            step.retryInSeconds)))
            << "step " << i;
      }
      // Let the reconnect happen before the next report.
      env.fastForwardBy(1);
    }
  }
};

// Step 1 comes 31 s after the first restart, so the wait is 60 - 31 = 29 s. In step 2 the wall
// clock alone reaches 60 s and the service restarts while uptime is far behind. That restart
// raises the spacing to 120 s; in step 3 the wall clock reads 1 - 100 = -99 s after it, so the
// wait is 120 + 99 = 219 s.
TEST_F(BridgeClientSpacingTest, TheSpacingIsMeasuredOnTheWallClock) {
  // Each step's report comes after the previous step's 1 s reconnect.
  run({
      {0, 0, true, 0},
      {0, 30, false, 29},     // 31 s after the restart by both clocks
      {28, 0, true, 0},       // the wall clock alone reaches 60 s: at once
      {-100, 0, false, 219},  // a wall clock set back puts the next one off
  });
}

// After each step's 1 s reconnect, the wall-clock moves of 59, 119, 239, 479, 599 and 599 s each
// land exactly on the spacing, so every report restarts. The last move of 598 s falls 1 s short of
// the capped 600 s and is put off by 1 s.
TEST_F(BridgeClientSpacingTest, TheSpacingTableRunsSixtyOneTwentyTwoFortyFourEightySixHundredSixHundred) {
  // Each report comes exactly when the previous spacing allows it; 1 s of
  // each wait passes while reconnecting.
  run({
      {0, 0, true, 0},
      {59, 0, true, 0},
      {119, 0, true, 0},
      {239, 0, true, 0},
      {479, 0, true, 0},
      {599, 0, true, 0},
      {599, 0, true, 0},
      {598, 0, false, 1},
  });
}

// Timeline: the first report restarts at 0 s. The second, at 10 s, waits 50 s; the third, at 30 s,
// replaces it and waits 30 s. The kill lands at 60 s under the third reason, the second reason
// never restarts, and 300 s more bring no further kill.
TEST_F(BridgeClientTest, AReportSoonAfterARestartIsDeferredAndAFurtherReportReplacesIt) {
  startBridge();
  service()->client()->bridgeSuspectsWedgeWithReason("first", 0);
  env.fastForwardBy(1);
  ASSERT_EQ(processes.kills().size(), 1u);
  env.fastForwardBy(9);

  service()->client()->bridgeSuspectsWedgeWithReason("second", 0);
  env.runUntilIdle();
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] wedge suspected (second) but a restart ran recently — retrying in 50 s"));
  env.fastForwardBy(20);
  service()->client()->bridgeSuspectsWedgeWithReason("third", 0);
  env.runUntilIdle();
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] wedge suspected (third) but a restart ran recently — retrying in 30 s"));
  env.fastForwardBy(29.75);
  EXPECT_EQ(processes.kills().size(), 1u);
  env.fastForwardBy(0.25);
  EXPECT_EQ(processes.kills().size(), 2u);
  EXPECT_TRUE(logged("[SPPBridgeXPCProxy] wedge suspected (third) — restarting the bridge service"));
  EXPECT_FALSE(logged("[SPPBridgeXPCProxy] wedge suspected (second) — restarting the bridge service"));
  env.fastForwardBy(300);
  EXPECT_EQ(processes.kills().size(), 2u);
}

// The second report, 1 s after the restart, is put off by 59 s. The connected state of the current
// generation 5 cancels that deferred restart, so 120 s later there is still only the first kill.
TEST_F(BridgeClientTest, AConnectedStateCancelsADeferredRestartAndResetsTheSpacing) {
  startBridge();
  service()->client()->bridgeSuspectsWedgeWithReason("first", 0);
  env.fastForwardBy(1);
  bridge->bridgeConnect(5, host.completion("connect 5"));
  env.runUntilIdle();
  service()->client()->bridgeSuspectsWedgeWithReason("second", 0);
  env.runUntilIdle();
  ASSERT_TRUE(logged("[SPPBridgeXPCProxy] wedge suspected (second) but a restart ran recently — retrying in 59 s"));
  service()->client()->bridgeStateChangedWithIsConnected(true, "AA:BB", 5);
  env.fastForwardBy(120);
  EXPECT_EQ(processes.kills().size(), 1u);
  // Spacing back at 60 s and nothing waiting: the next report restarts now.
  service()->client()->bridgeSuspectsWedgeWithReason("third", 0);
  env.runUntilIdle();
  EXPECT_EQ(processes.kills().size(), 2u);
}

// reported is the generation the wedge report carries, 0 meaning none; hostClosedSession says
// whether the host disconnected generation 5 before the report.
struct WedgeReportCase {
  const char* name;
  SessionGeneration reported;
  bool hostClosedSession;
  bool restarts;
};
void PrintTo(const WedgeReportCase& c, std::ostream* os) { *os << c.name; }

class BridgeClientWedgeReportTest : public BridgeClientTest,
                                    public ::testing::WithParamInterface<WedgeReportCase> {};

// Session 5 is fully connected first. A report restarts only when it carries no generation or the
// open session's generation. Generation 4, generation 6 or a closed 5 leaves one launch and no
// kill.
TEST_P(BridgeClientWedgeReportTest, ReportsWithAGenerationCountOnlyForTheCurrentOpenSession) {
  startBridge();
  connectSession(5);
  if (GetParam().hostClosedSession) bridge->bridgeDisconnect("requested", 5);
  env.runUntilIdle();
  service()->client()->bridgeSuspectsWedgeWithReason("an SPP connect did not complete within 15 seconds",
                                                     GetParam().reported);
  env.fastForwardBy(2);
  EXPECT_EQ(processes.kills().size(), GetParam().restarts ? 1u : 0u);
  EXPECT_EQ(services.launches(), GetParam().restarts ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeClientWedgeReportTest,
                         ::testing::Values(WedgeReportCase{"CurrentOpenSession", 5, false, true},
                                           WedgeReportCase{"OlderGeneration", 4, false, false},
                                           WedgeReportCase{"NewerGeneration", 6, false, false},
                                           WedgeReportCase{"SessionClosedByTheHost", 5, true, false},
                                           WedgeReportCase{"NoGenerationOpenSession", 0, false, true},
                                           WedgeReportCase{"NoGenerationClosedSession", 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// connectSession yields the connected event and then the YES completion. Losing the service tells
// the host bridgeServiceRestarted for generation 5 and empties the mirrors and the device list.
TEST_F(BridgeClientTest, ALostServiceTellsAHostThatSawTheConnectionThatTheServiceRestarted) {
  startBridge();
  connectSession(5);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"connected 5", "connect 5 YES nil"}));
  terminateService();
  EXPECT_EQ(host.take(), std::vector<std::string>{"disconnected bridgeServiceRestarted 5"});
  EXPECT_FALSE(bridge->isBridgeConnected());
  EXPECT_TRUE(bridge->bridgeAvailableDevices().empty());

  // Without a delivered connection there is nothing to tell.
  env.fastForwardBy(1);
  // This service never delivered a connection to the host, so its loss adds nothing to the trace.
  terminateService();
  env.fastForwardBy(2);
  EXPECT_TRUE(host.take().empty());
}

// Dropping the last reference invalidates the connection without sending a kill, and no respawn
// follows within 60 s.
TEST_F(BridgeClientTest, ReleasingTheBridgeEndsItsConnectionWithoutKillingTheService) {
  startBridge();
  auto connection = SPPBridgeXPCProxyTestPeer::connection(*bridge);
  bridge.reset();
  env.fastForwardBy(60);
  EXPECT_TRUE(connection->isInvalidated());
  EXPECT_TRUE(processes.kills().empty());
  EXPECT_EQ(services.launches(), 1u);
  // The fake, like the relay, ended with its connection.
  EXPECT_EQ(servicePid(), 0);
}

}  // namespace
}  // namespace earlink::bridge
