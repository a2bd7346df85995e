/*
 * Tests RFCOMMCloseGate on a ManualScheduler clock with a one-second deadline. A close starts with
 * beginClose, which takes the channel, the peer name and a probe that says whether the channel
 * still reads open; a single waiter then registers with whenReady. Readiness reaches the waiter on
 * a later scheduler turn rather than inline. It is closed when nothing is closing or a matching
 * close or disconnect report arrives, settled when the probe at the deadline reads closed, and
 * timedOut otherwise. Cancelling, a second beginClose, or dropping the gate keep stale blocks from
 * reaching the waiter.
 */
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/bridge_service/rfcomm_io/ManualScheduler.h"

namespace earlink::bridge {
namespace {

using Readiness = RFCOMMCloseGate::Readiness;

class RFCOMMCloseGateTest : public ::testing::Test {
 protected:
  // The gate shares the test's scheduler and clock, so the 1.0 s deadline only passes when the
  // test advances the clock.
  RFCOMMCloseGateTest() : gate(RFCOMMCloseGate::make(clock.scheduler(), 1.0, clock.clock())) {}

  void wait() {
    gate->whenReady([this](Readiness r) { heard.push_back(r); });
  }
  // The probe reads channelReadsOpen when it is called, not when the close begins, so a test can
  // flip it between steps.
  void beginClose(const std::shared_ptr<int>& channel, std::optional<std::string> peer = "buds") {
    gate->beginClose(channel, std::move(peer), [this] { return channelReadsOpen; });
  }

  testing::ManualScheduler clock;
  std::shared_ptr<RFCOMMCloseGate> gate;
  // Channels are matched by object identity: a second int that also holds 1 is a different
  // channel, as the check at 238 shows.
  std::shared_ptr<int> channel = std::make_shared<int>(1);
  bool channelReadsOpen = true;
  std::vector<Readiness> heard;
};

TEST_F(RFCOMMCloseGateTest, NothingClosingAnswersClosedOnTheNextTurnNotInline) {
  wait();
  EXPECT_TRUE(heard.empty());
  clock.runDue();
  EXPECT_EQ(heard, std::vector<Readiness>{Readiness::closed});
}

TEST_F(RFCOMMCloseGateTest, CloseReportOfTheSameChannelEndsTheWait) {
  beginClose(channel);
  EXPECT_TRUE(gate->isClosing());
  wait();
  clock.advance(0.5);
  EXPECT_FALSE(gate->didClose(std::make_shared<int>(1).get()));  // another object
  EXPECT_TRUE(gate->isClosing());
  EXPECT_TRUE(gate->didClose(channel.get()));
  EXPECT_FALSE(gate->isClosing());
  EXPECT_TRUE(heard.empty());
  clock.runDue();
  EXPECT_EQ(heard, std::vector<Readiness>{Readiness::closed});
  // The deadline block scheduled by beginClose still fires at t+1.0, but the wait it belonged to
  // has already ended.
  clock.advance(5);  // the deadline check of the old wait does nothing
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(RFCOMMCloseGateTest, DisconnectEndsTheWaitOnlyForTheRecordedPeer) {
  struct Case {
    std::optional<std::string> recorded;
    std::optional<std::string> reported;
    bool accepted;
  };
  // Only an exact name match ends the wait; a missing name on either side never matches, even
  // against a present one.
  const Case cases[] = {
      {"buds", "buds", true},
      {"buds", "other", false},
      {"buds", std::nullopt, false},
      {std::nullopt, "buds", false},
  };
  for (const Case& c : cases) {
    // A fresh gate for each case keeps one case's close from carrying over into the next.
    gate = RFCOMMCloseGate::make(clock.scheduler(), 1.0, clock.clock());
    beginClose(channel, c.recorded);
    EXPECT_EQ(gate->didDisconnect(c.reported), c.accepted);
    EXPECT_EQ(gate->isClosing(), !c.accepted);
  }
}

TEST_F(RFCOMMCloseGateTest, DeadlineSettlesAClosedChannelAndTimesOutAnOpenOne) {
  struct Case {
    const char* name;
    bool readsOpen;
    bool hasProbe;
    Readiness expected;
    bool stillClosing;
  };
  const Case cases[] = {
      {"reads closed", false, true, Readiness::settled, false},
      {"reads open", true, true, Readiness::timedOut, true},
      {"cannot be asked", false, false, Readiness::timedOut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate = RFCOMMCloseGate::make(clock.scheduler(), 1.0, clock.clock());
    heard.clear();
    channelReadsOpen = c.readsOpen;
    if (c.hasProbe) {
      beginClose(channel);
    } else {
      // With a null probe the gate has no way to ask, so the deadline can only time out.
      gate->beginClose(channel, "buds", nullptr);
    }
    // Trace: the close begins at 0, the waiter arrives at 0.25, nothing has been heard at 0.99,
    // and the deadline is reached at 0.25 + 0.74 + 0.01 = 1.0.
    clock.advance(0.25);
    wait();
    clock.advance(0.74);
    EXPECT_TRUE(heard.empty());
    clock.advance(0.01);  // 1.0 s after beginClose
    clock.runDue();
    EXPECT_EQ(heard, std::vector<Readiness>{c.expected});
    // Settling ends the close; a timeout leaves the gate closing.
    EXPECT_EQ(gate->isClosing(), c.stillClosing);
  }
}

// Once the deadline has passed, a new waiter gets the probe's current answer on the next turn
// instead of waiting another second.
TEST_F(RFCOMMCloseGateTest, WaitAfterATimedOutCloseChecksAtOnce) {
  beginClose(channel);
  wait();
  clock.advance(1.0);
  ASSERT_EQ(heard, std::vector<Readiness>{Readiness::timedOut});
  wait();
  clock.runDue();
  EXPECT_EQ(heard.back(), Readiness::timedOut);
  channelReadsOpen = false;
  wait();
  clock.runDue();
  EXPECT_EQ(heard.back(), Readiness::settled);
  EXPECT_FALSE(gate->isClosing());
}

// After cancelPendingOpen, the waiter registered before the deadline is never called, even though
// the deadline passes.
TEST_F(RFCOMMCloseGateTest, CancelledWaiterIsNeverCalled) {
  beginClose(channel);
  wait();
  gate->cancelPendingOpen();
  clock.advance(2);
  EXPECT_TRUE(heard.empty());

  // Also when the delivery was already scheduled.
  wait();
  clock.advance(2);
  heard.clear();
  wait();
  gate->cancelPendingOpen();
  clock.advance(1);
  EXPECT_TRUE(heard.empty());
}

// The second close at 0.8 s moves the deadline to 1.8 s. At 1.3 s nothing fires, and the first
// channel and peer no longer match. At 1.8 s the new probe, which always reads closed, settles.
TEST_F(RFCOMMCloseGateTest, SecondBeginCloseReplacesChannelPeerProbeAndDeadline) {
  beginClose(channel, "first");
  clock.advance(0.8);
  auto second = std::make_shared<int>(2);
  gate->beginClose(second, "second", [] { return false; });
  wait();
  clock.advance(0.5);  // past the first deadline
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(gate->didClose(channel.get()));
  EXPECT_FALSE(gate->didDisconnect("first"));
  clock.advance(0.5);
  EXPECT_EQ(heard, std::vector<Readiness>{Readiness::settled});
}

// Once the test's reference to the gate is dropped, the deadline and delivery blocks it scheduled
// run without reaching the waiter.
TEST_F(RFCOMMCloseGateTest, GateGoneBeforeItsBlocksRunDoesNothing) {
  beginClose(channel);
  wait();
  gate.reset();
  clock.advance(2);
  EXPECT_TRUE(heard.empty());
}

// Only one waiter may be pending at a time; registering a second one ends the process.
TEST(RFCOMMCloseGateDeathTest, SecondWaiterStopsTheProcess) {
  testing::ManualScheduler clock;
  auto gate = RFCOMMCloseGate::make(clock.scheduler(), 1.0, clock.clock());
  gate->whenReady([](RFCOMMCloseGate::Readiness) {});
  EXPECT_DEATH(gate->whenReady([](RFCOMMCloseGate::Readiness) {}), "");
}

}  // namespace
}  // namespace earlink::bridge
