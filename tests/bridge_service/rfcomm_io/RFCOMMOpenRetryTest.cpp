/*
 * Tests RFCOMMOpenRetry on a ManualScheduler clock. An attempt is eligible for retrying when begin
 * names the same peer less than a second after requestedDisconnect, and begin consumes that
 * disconnect record. Each open is registered with issued, which takes OpenActions callbacks and
 * returns an open id. completed then judges a result by open id, generation, status, usability and
 * a nil channel, returning connected, retryScheduled, failed or stale. A scheduled retry retires
 * the channel at once and calls reopen 0.25 s later, and eligible opens also get a 0.4 s watch for
 * a missing result.
 */
#include "bridge_service/rfcomm_io/RFCOMMOpenRetry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bridge_service/rfcomm_io/ManualScheduler.h"

namespace earlink::bridge {
namespace {

using Completion = RFCOMMOpenRetry::Completion;
// All opens use this generation unless a test passes kGeneration + 1 to make a result or attempt
// belong to another one.
constexpr std::uint64_t kGeneration = 7;

class RFCOMMOpenRetryTest : public ::testing::Test {
 protected:
  RFCOMMOpenRetryTest() : retry(RFCOMMOpenRetry::make(clock.scheduler(), clock.clock())) {}

  // Issues an open whose actions the test controls; a reopen issues the next
  // open the same way, as the bridge does.
  std::uint64_t issue() {
    RFCOMMOpenRetry::OpenActions actions;
    actions.isCurrent = [this] { return current; };
    actions.isUsable = [this] { return usable; };
    actions.completionReceived = [this] { return received; };
    // The returned channel is what the retry must keep alive until its delayed step has run, as
    // checked at 610.
    actions.retire = [this]() -> std::shared_ptr<void> {
      ++retired;
      return retiredChannel;
    };
    actions.reopen = [this](const std::string& reason) {
      reopens.push_back({reason, clock.now()});
      lastOpen = issue();
    };
    lastOpen = retry->issued(kGeneration, std::move(actions));
    return lastOpen;
  }

  // Disconnect and begin are 0.5 s apart for the same peer, inside the one-second window.
  void beginEligible() {
    retry->requestedDisconnect("buds");
    clock.advance(0.5);
    retry->begin(kGeneration, "buds");
    ASSERT_TRUE(retry->isEligible());
  }

  // A reopen with its reason and the clock time it ran at, compared as a whole.
  struct Reopen {
    std::string reason;
    double at;
    bool operator==(const Reopen&) const = default;
  };

  testing::ManualScheduler clock;
  std::shared_ptr<RFCOMMOpenRetry> retry;
  bool current = true;
  bool usable = false;
  bool received = false;
  int retired = 0;
  std::shared_ptr<int> retiredChannel = std::make_shared<int>(1);
  std::vector<Reopen> reopens;
  std::uint64_t lastOpen = 0;
};

TEST_F(RFCOMMOpenRetryTest, EligibleOnlyWithinOneSecondOfARequestedDisconnectOfTheSamePeer) {
  struct Case {
    const char* name;
    std::optional<std::string> disconnected;
    double after;
    std::optional<std::string> begun;
    bool eligible;
  };
  // The window is strictly under one second, so 1.0 s is too late, and the peer must be present on
  // both sides and equal.
  const Case cases[] = {
      {"same peer at 0.5 s", "A", 0.5, "A", true},
      {"same peer at 1.0 s", "A", 1.0, "A", false},
      {"other peer", "A", 0.5, "B", false},
      {"no peer given", "A", 0.5, std::nullopt, false},
      {"disconnect without peer", std::nullopt, 0.1, "A", false},
  };
  // The clock is not reset between cases; the second begin in each case consumes any disconnect,
  // so the next case starts clean.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    retry->requestedDisconnect(c.disconnected);
    clock.advance(c.after);
    retry->begin(kGeneration, c.begun);
    EXPECT_EQ(retry->isEligible(), c.eligible);
    retry->begin(kGeneration, c.begun);  // the disconnect is consumed
    EXPECT_FALSE(retry->isEligible());
  }
}

// Trace: the result arrives 0.1 s after the open and retires the channel at once; the reopen runs
// at at + 0.25, so it has not run after 0.24 s but has after 0.25 s.
TEST_F(RFCOMMOpenRetryTest, Status913IsRetriedOnceAfterAQuarterSecond) {
  beginEligible();
  const std::uint64_t first = issue();
  clock.advance(0.1);
  EXPECT_EQ(retry->completed(first, kGeneration, 913, false, false), Completion::retryScheduled);
  EXPECT_EQ(retired, 1);
  const double at = clock.now();
  clock.advance(0.24);
  EXPECT_TRUE(reopens.empty());
  clock.advance(0.01);
  ASSERT_EQ(reopens, (std::vector<Reopen>{{"status-913", at + 0.25}}));
  EXPECT_NE(lastOpen, first);

  // The reopened open failing again is final.
  EXPECT_EQ(retry->completed(lastOpen, kGeneration, 913, false, false), Completion::failed);
  // No further reopen follows, even after two more seconds.
  clock.advance(2);
  EXPECT_EQ(reopens.size(), 1u);
}

TEST_F(RFCOMMOpenRetryTest, ResultsAreJudgedByStatusUsabilityChannelAndEligibility) {
  struct Case {
    const char* name;
    bool eligible;
    std::int32_t status;
    bool usable;
    bool nilChannel;
    Completion expected;
    const char* reopenReason;  // nullptr: no reopen
  };
  // For an eligible attempt, a success without a usable channel reopens with reason
  // empty-completion, and a nil channel with nil-completion. For an attempt that is not eligible,
  // a nil-channel result is stale and leaves the open active, while status 913 and an unusable
  // success fail.
  const Case cases[] = {
      {"usable success", true, 0, true, false, Completion::connected, nullptr},
      {"success without usable channel", true, 0, false, false, Completion::retryScheduled, "empty-completion"},
      {"success with nil channel", true, 0, false, true, Completion::retryScheduled, "nil-completion"},
      {"other error", true, 0x2C, false, false, Completion::failed, nullptr},
      {"913 not eligible", false, 913, false, false, Completion::failed, nullptr},
      {"nil channel not eligible", false, 0, false, true, Completion::stale, nullptr},
      {"unusable success not eligible", false, 0, false, false, Completion::failed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopens.clear();
    if (c.eligible) {
      beginEligible();
    } else {
      retry->begin(kGeneration, "buds");
    }
    const std::uint64_t open = issue();
    EXPECT_EQ(retry->completed(open, kGeneration, c.status, c.usable, c.nilChannel), c.expected);
    clock.advance(0.3);  // past the retry delay, before the missing-result watch of a reopen
    if (c.reopenReason) {
      ASSERT_EQ(reopens.size(), 1u);
      EXPECT_EQ(reopens[0].reason, c.reopenReason);
    } else {
      EXPECT_TRUE(reopens.empty());
    }
    // Cancelling and running two seconds clears any watch or reopen, so none of it spills into the
    // next case.
    retry->cancel();
    clock.advance(2);
  }
}

// A nil-channel result does not finish an open that is not eligible, so the later usable result
// still connects. A third report then finds the open already finished.
TEST_F(RFCOMMOpenRetryTest, IgnoredNilChannelResultLeavesTheOpenActive) {
  retry->begin(kGeneration, "buds");
  const std::uint64_t open = issue();
  EXPECT_EQ(retry->completed(open, kGeneration, 0, false, true), Completion::stale);
  EXPECT_EQ(retry->completed(open, kGeneration, 0, true, false), Completion::connected);
  EXPECT_EQ(retry->completed(open, kGeneration, 0, true, false), Completion::stale);  // reported twice
}

// Trace: the watch fires at issuedAt + 0.4 and retires the channel; the reopen follows 0.25 s
// later, at issuedAt + 0.65.
TEST_F(RFCOMMOpenRetryTest, MissingResultAtFourHundredMillisecondsRetiresAndReopens) {
  beginEligible();
  const double issuedAt = clock.now();
  const std::uint64_t first = issue();
  clock.advance(0.39);
  EXPECT_EQ(retired, 0);
  clock.advance(0.01);
  EXPECT_EQ(retired, 1);
  clock.advance(0.25);
  ASSERT_EQ(reopens.size(), 1u);
  EXPECT_EQ(reopens[0].reason, "missing-completion-400ms");
  EXPECT_DOUBLE_EQ(reopens[0].at, issuedAt + 0.65);
  // The first open's late result no longer counts; the reopen has no watch.
  EXPECT_EQ(retry->completed(first, kGeneration, 0, true, false), Completion::stale);
  // The reopen has no watch, so a further second brings no second retire or reopen.
  clock.advance(1);
  EXPECT_EQ(retired, 1);
  EXPECT_EQ(reopens.size(), 1u);
}

TEST_F(RFCOMMOpenRetryTest, WatchLeavesAUsableOrAnsweredOpenAlone) {
  struct Case {
    const char* name;
    bool usable;
    bool received;
    bool current;
    Completion laterResult;
  };
  // If the open is usable at the watch, the watch clears it and a later result is stale. If a
  // result was already received, or the attempt was not current, the watch leaves the open alone
  // and a later result still connects.
  const Case cases[] = {
      {"usable at 0.4 s: cleared", true, false, true, Completion::stale},
      {"result already received", false, true, true, Completion::connected},
      {"attempt not current at the watch", false, false, false, Completion::connected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usable = c.usable;
    received = c.received;
    current = c.current;
    retired = 0;
    reopens.clear();
    beginEligible();
    const std::uint64_t open = issue();
    clock.advance(1);
    EXPECT_EQ(retired, 0);
    EXPECT_TRUE(reopens.empty());
    // current is restored so that completed judges the later result on its own.
    current = true;
    EXPECT_EQ(retry->completed(open, kGeneration, 0, true, false), c.laterResult);
  }
}

// The disconnect names another peer, so the attempt is not eligible and no 0.4 s watch is set.
TEST_F(RFCOMMOpenRetryTest, NoWatchForAnAttemptThatIsNotEligible) {
  retry->requestedDisconnect("other");
  retry->begin(kGeneration, "buds");
  issue();
  clock.advance(2);
  EXPECT_EQ(retired, 0);
  EXPECT_TRUE(reopens.empty());
}

// Both cancel and begin for a new generation stop the reopen that status 913 had scheduled.
TEST_F(RFCOMMOpenRetryTest, CancelOrANewAttemptBeforeTheRetryRunsStopsTheReopen) {
  for (bool newAttempt : {false, true}) {
    SCOPED_TRACE(newAttempt ? "new attempt" : "cancel");
    reopens.clear();
    beginEligible();
    const std::uint64_t open = issue();
    ASSERT_EQ(retry->completed(open, kGeneration, 913, false, false), Completion::retryScheduled);
    if (newAttempt) {
      retry->begin(kGeneration + 1, "buds");
    } else {
      retry->cancel();
    }
    clock.advance(1);
    EXPECT_TRUE(reopens.empty());
  }
}

TEST_F(RFCOMMOpenRetryTest, ResultsOfOtherOpensOrGenerationsAreStale) {
  beginEligible();
  const std::uint64_t open = issue();
  // Results are stale for an unknown open id or another generation, below when the attempt is not
  // current, and at 607 once the open has succeeded.
  EXPECT_EQ(retry->completed(open + 1, kGeneration, 913, false, false), Completion::stale);
  EXPECT_EQ(retry->completed(open, kGeneration + 1, 913, false, false), Completion::stale);
  current = false;
  EXPECT_EQ(retry->completed(open, kGeneration, 913, false, false), Completion::stale);
  current = true;
  retry->succeeded(open, kGeneration);
  EXPECT_EQ(retry->completed(open, kGeneration, 913, false, false), Completion::stale);
}

// The test drops its own reference at once, yet the channel lives until the 0.25 s retry step has
// run, and only then is it released.
TEST_F(RFCOMMOpenRetryTest, RetiredChannelStaysAliveUntilTheRetryStepRan) {
  beginEligible();
  const std::uint64_t open = issue();
  std::weak_ptr<int> weak = retiredChannel;
  ASSERT_EQ(retry->completed(open, kGeneration, 913, false, false), Completion::retryScheduled);
  retiredChannel.reset();
  EXPECT_FALSE(weak.expired());
  clock.advance(0.25);
  EXPECT_TRUE(weak.expired());
}

TEST_F(RFCOMMOpenRetryTest, StandaloneRetryFormFollowsTheSameRules) {
  beginEligible();
  std::vector<std::string> calls;
  auto isCurrent = [] { return true; };
  EXPECT_FALSE(retry->retry(0, false, kGeneration, nullptr, isCurrent, [&] { calls.push_back("x"); }));
  EXPECT_FALSE(retry->retry(913, false, kGeneration + 1, nullptr, isCurrent, [&] { calls.push_back("x"); }));
  EXPECT_TRUE(retry->retry(0, true, kGeneration, nullptr, isCurrent, [&] { calls.push_back("retry"); }));
  EXPECT_FALSE(retry->retry(913, false, kGeneration, nullptr, isCurrent, [&] { calls.push_back("x"); }));
  clock.advance(0.25);
  EXPECT_EQ(calls, (std::vector<std::string>{"retry"}));
}

}  // namespace
}  // namespace earlink::bridge
