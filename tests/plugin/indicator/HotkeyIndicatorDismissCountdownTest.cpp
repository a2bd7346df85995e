/*
 * Exercises HotkeyIndicatorDismissCountdown under a simulated clock: start arms a deadline that
 * runs a dismiss block once, pause and resume move that deadline, and clear drops it. A shared
 * fixture records the virtual time of each block run and counts calls of the change hook. A
 * parameterised scenario test replays timed pause, resume, clear and restart steps against a 5 s
 * countdown and checks when, if ever, the block ran. Further tests cover the exact hook counts,
 * the single run of the block, clamping of odd durations, release, and re-entrant calls from the
 * hook and from the block.
 */
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/Environment.h"

namespace earlink {
namespace {

constexpr double kStart = 1000;  // the virtual uptime every test starts at

class DismissCountdownTest : public ::testing::Test {
 protected:
  // Every test counts change notifications from the moment the countdown exists, so the first
  // start already counts as one.
  DismissCountdownTest() {
    countdown->setOnChange([this] { ++changes; });
  }
  std::function<void()> countingAction() {
    // Records the virtual time of each run, so tests can check both how often and when the block
    // ran.
    return [this] { fired.push_back(env.now()); };
  }

  platform::testing::Environment env;
  std::shared_ptr<HotkeyIndicatorDismissCountdown> countdown = HotkeyIndicatorDismissCountdown::make();
  std::vector<double> fired;
  int changes = 0;
};

// A step of a scenario: at `at` seconds after the start, do `op`.
enum class Op { pause, resume, clear, restartManual, restartFive };
struct Step {
  double at;
  Op op;
};
struct ScenarioCase {
  const char* name;
  std::vector<Step> steps;
  // Seconds after the start at which the block runs, if it does (within 60 s).
  std::optional<double> firesAt;
};
void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

class DismissCountdownScenarioTest : public DismissCountdownTest,
                                     public ::testing::WithParamInterface<ScenarioCase> {};

// Step times are absolute seconds after the start, so each step fast-forwards only the gap since
// the previous one, and the end fills up to 60 s.
TEST_P(DismissCountdownScenarioTest, FiveSecondCountdown) {
  countdown->start(5.0, countingAction());
  double now = 0;
  for (const Step& step : GetParam().steps) {
    env.fastForwardBy(step.at - now);
    now = step.at;
    switch (step.op) {
      case Op::pause: countdown->pause(); break;
      case Op::resume: countdown->resume(); break;
      case Op::clear: countdown->clear(); break;
      case Op::restartManual: countdown->start(std::nullopt, countingAction()); break;
      case Op::restartFive: countdown->start(5.0, countingAction()); break;
    }
  }
  env.fastForwardBy(60 - now);
  if (GetParam().firesAt) {
    EXPECT_EQ(fired, (std::vector<double>{kStart + *GetParam().firesAt}));
  } else {
    EXPECT_TRUE(fired.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, DismissCountdownScenarioTest,
    ::testing::Values(
        ScenarioCase{"Untouched", {}, 5.0},
        // Paused at 2 s with 3 s left, resumed 10 s later: 3 s after the resume.
        ScenarioCase{"PausedAndResumed", {{2, Op::pause}, {12, Op::resume}}, 15.0},
        ScenarioCase{"PausedTwice", {{1, Op::pause}, {2, Op::resume}, {3, Op::pause}, {4, Op::resume}}, 7.0},
        ScenarioCase{"PausedForGood", {{2, Op::pause}}, std::nullopt},
        ScenarioCase{"ResumeWithoutPause", {{2, Op::resume}}, 5.0},
        ScenarioCase{"ClearedJustBefore", {{4.875, Op::clear}}, std::nullopt},
        ScenarioCase{"RestartedWithoutDuration", {{3, Op::restartManual}}, std::nullopt},
        ScenarioCase{"RestartedWithFive", {{3, Op::restartFive}}, 8.0},
        ScenarioCase{"ManualCannotBePaused", {{3, Op::restartManual}, {4, Op::pause}, {5, Op::resume}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DismissCountdownTest, PauseReportsTheRemainderAndResumeANewDeadline) {
  countdown->start(5.0, countingAction());
  EXPECT_EQ(countdown->deadline(), kStart + 5);
  EXPECT_EQ(changes, 1);
  env.fastForwardBy(2);
  countdown->pause();
  EXPECT_TRUE(countdown->isPaused());
  EXPECT_EQ(countdown->deadline(), std::nullopt);
  // After 2 s of a 5 s countdown the remainder is 3 s, and the deadline is empty while paused.
  EXPECT_EQ(countdown->remainingDuration(), 3.0);
  EXPECT_EQ(changes, 2);
  // Repeated pauses and resumes change nothing and raise no further change notifications.
  countdown->pause();
  EXPECT_EQ(changes, 2);
  env.fastForwardBy(10);
  countdown->resume();
  countdown->resume();
  // Resuming 10 s after the pause puts the deadline 3 s ahead: 1000 + 12 + 3 = 1015.
  EXPECT_EQ(countdown->deadline(), kStart + 15);
  EXPECT_EQ(countdown->duration(), 5.0);
  EXPECT_EQ(changes, 3);
  env.fastForwardBy(3);
  // The expiry clears (one change) before the block runs.
  EXPECT_EQ(changes, 4);
  EXPECT_FALSE(countdown->dismissAction());
  EXPECT_EQ(countdown->duration(), std::nullopt);
}

// Whether the dismiss control or the expiry comes first, the block must run exactly once.
TEST_F(DismissCountdownTest, BlockRunsOnceWhicheverComesFirst) {
  // The dismiss control first: clear, then run the block it held.
  countdown->start(5.0, countingAction());
  env.fastForwardBy(1);
  auto held = countdown->dismissAction();
  // Clearing the countdown cancels the expiry, so only the held block runs.
  countdown->clear();
  held();
  env.fastForwardBy(10);
  EXPECT_EQ(fired.size(), 1u);

  // The expiry first: nothing is left for the control.
  fired.clear();
  countdown->start(5.0, countingAction());
  env.fastForwardBy(5);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_FALSE(countdown->dismissAction());
}

TEST_F(DismissCountdownTest, OddDurations) {
  struct Case {
    const char* name;
    double duration;
    double expectedDuration;
  };
  const Case cases[] = {
      {"negative", -3, 0},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
      {"infinite", std::numeric_limits<double>::infinity(), HotkeyIndicatorDismissCountdown::kLongestDuration},
      {"huge", 1e300, HotkeyIndicatorDismissCountdown::kLongestDuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired.clear();
    countdown->start(c.duration, countingAction());
    ASSERT_TRUE(countdown->duration());
    EXPECT_EQ(*countdown->duration(), c.expectedDuration);
    ASSERT_TRUE(countdown->deadline());
    EXPECT_TRUE(std::isfinite(*countdown->deadline()));
    env.runUntilIdle();
    EXPECT_EQ(fired.size(), c.expectedDuration == 0 ? 1u : 0u);
    env.fastForwardBy(24 * 60 * 60);
    EXPECT_EQ(fired.size(), c.expectedDuration == 0 ? 1u : 0u);
    countdown->clear();
  }
}

TEST_F(DismissCountdownTest, ReleasedCountdownNeverRuns) {
  countdown->start(1.0, countingAction());
  // Releasing the countdown must cancel its pending deadline along with it.
  countdown.reset();
  env.fastForwardBy(5);
  EXPECT_TRUE(fired.empty());
}

TEST_F(DismissCountdownTest, ChangeHookThatReplacesItselfKeepsRunning) {
  auto payload = std::make_shared<int>(41);
  int seen = 0;
  // The hook clears itself and then reads its captured payload, which only the hook's own copy
  // still holds after the reset below, so the countdown must keep the running hook alive until it
  // returns.
  countdown->setOnChange([&, payload] {
    countdown->setOnChange(nullptr);
    seen = *payload + 1;
  });
  payload.reset();
  countdown->start(std::nullopt, countingAction());
  EXPECT_EQ(seen, 42);
}

TEST_F(DismissCountdownTest, DismissBlockMayStartTheNextCountdown) {
  // The block starts a new 2 s countdown while the first is expiring; it must run at 1 s and again
  // at 3 s, not be lost or cleared by the first expiry.
  countdown->start(1.0, [this] {
    fired.push_back(env.now());
    countdown->start(2.0, countingAction());
  });
  env.fastForwardBy(10);
  EXPECT_EQ(fired, (std::vector<double>{kStart + 1, kStart + 3}));
}

}  // namespace
}  // namespace earlink
