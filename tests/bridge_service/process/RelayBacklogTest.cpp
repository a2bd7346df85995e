// The relay under long runs of sends, between real processes on the real
// clock: a ping queued behind a run of sends is answered and every send still
// goes out; a long echo burst comes back once, in order and whole, and leaves
// the relay's resident memory where it was. Sized so that a sanitized build
// on a busy core gets through in seconds; how fast the ping is answered
// behind a hundred thousand sends, and the memory around a burst that long,
// are figures for the backlog benchmark, not bounds for a test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/bridge_service/process/RelayBacklog.h"

namespace earlink::bridge {
namespace {

using testing::RelayBacklog;

// The relay's default earbuds, echoing what they receive, on a link whose
// packets carry up to 8 KiB.
constexpr std::string_view kWideEchoingEarbudsWorld =
    R"({"devices": [{"name": "Quillpods", "address": "AC-DE-48-00-11-22", "connected": true,
  "serviceRecords": [{"uuid": "50B71E88-7AA1-43E2-BC5A-1689F436B93C", "channelID": 1}], "echo": true,
  "open": {"resultInline": true, "mtu": 8192}}]})";

TEST(RelayBacklogTest, APingQueuedBehindALongRunOfSendsIsAnsweredAndEverySendStillGoesOut) {
  RelayBacklog relay;
  ASSERT_TRUE(relay.launchAndOpenSession(EARLINK_RELAY, RelayBacklog::kQuietEarbudsWorld));
  constexpr std::size_t kSends = 5'000;
  EXPECT_TRUE(relay.pingBehind(kSends).has_value());
  EXPECT_TRUE(relay.drainedThrough(kSends));
}

TEST(RelayBacklogTest, ALongEchoBurstComesBackOnceInOrderAndLeavesTheRelaysResidentMemoryFlat) {
  RelayBacklog relay;
  ASSERT_TRUE(relay.launchAndOpenSession(EARLINK_RELAY, kWideEchoingEarbudsWorld));
  // Each send fills one packet of the earbuds' link: a relay that kept what
  // it sent would grow by more than twice the bound over the burst. A first
  // burst brings the allocators' pools, a sanitizer's included, to their
  // working size.
  constexpr std::size_t kPayload = 8'192;
  constexpr std::size_t kWarmup = 1'000;
  constexpr std::size_t kBurst = 2'000;
  constexpr std::int64_t kGrowthBoundKiB = 6 * 1024;
  const auto resident = relay.residentAround(kWarmup, kBurst, kPayload);
  ASSERT_TRUE(resident) << "a burst did not come back once, in order and whole";
  EXPECT_LT(resident->afterKiB - resident->beforeKiB, kGrowthBoundKiB)
      << resident->beforeKiB << " KiB before the burst, " << resident->afterKiB << " KiB after";
}

}  // namespace
}  // namespace earlink::bridge
