/*
 * Checks the send-accounting helpers against fixed numbers: the service's running maximum of the
 * send sequences it has seen, the client's rule for accepting a pending report, and the host's
 * pending count, which adds sends not yet seen to what the service still holds.
 */
#include <gtest/gtest.h>

#include "bridge_protocol/SPPBridgeXPC.h"

namespace earlink::bridge {
namespace {

using namespace SPPBridgeSendAccounting;

TEST(SPPBridgeSendAccountingTest, ServiceKeepsTheHighestSequenceSeenEvenWhenSendsArriveReordered) {
  SendSequence seen = 0;
  // Folding in 1, 2, 5 and 3 in turn leaves 5, because the late 3 does not pull the maximum back
  // down.
  for (SendSequence sequence : {1u, 2u, 5u, 3u}) seen = sendsSeenAfter(seen, sequence);
  EXPECT_EQ(seen, 5u);
}

TEST(SPPBridgeSendAccountingTest, ClientTakesOnlyReportsThatAreNotOlderThanItsOwn) {
  EXPECT_TRUE(acceptsPendingReport(3, 3));
  EXPECT_TRUE(acceptsPendingReport(3, 4));
  EXPECT_FALSE(acceptsPendingReport(4, 3));
  EXPECT_TRUE(acceptsPendingReport(0, 0));
}

TEST(SPPBridgeSendAccountingTest, HostPendingCountAddsUnseenSendsToWhatTheServiceHolds) {
  struct Case {
    SendSequence sendSequence;
    SendSequence sendsSeen;
    std::int64_t servicePending;
    std::int64_t expected;
  };
  // For {3, 2, 1}, one send (3 minus 2) is in flight and the service holds one, which gives 2. For
  // {2, 5, 1}, seen exceeds made, so the in-flight part is zero and only the service's 1 remains.
  const Case cases[] = {
      {0, 0, 0, 0},
      {3, 2, 1, 2},  // three sends, service saw two and still holds one
      {3, 3, 0, 0},
      {2, 5, 1, 1},  // seen above made: nothing counts as in flight
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostPendingCount(c.sendSequence, c.sendsSeen, c.servicePending), c.expected)
        << c.sendSequence << "/" << c.sendsSeen << "/" << c.servicePending;
  }
}

}  // namespace
}  // namespace earlink::bridge
