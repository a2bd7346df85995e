// The relay behind a long backlog, between real processes: how long a ping
// written behind a hundred thousand one-byte sends waits for its answer (the
// client restarts a relay that leaves a ping unanswered for its ping
// deadline), and the relay's resident memory around a hundred-thousand-send
// echo burst once a first burst has brought its pools to their working size.
// Counters: "ping_answer_ms"; "resident_kib_before", "resident_kib_after"
// and "growth_kib".

#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "SPPBridgeClient/SPPBridgeXPCProxy.h"
#include "tests/bridge_service/process/RelayBacklog.h"

namespace {

using earlink::bridge::SPPBridgeXPCProxy;
using earlink::bridge::testing::RelayBacklog;

constexpr std::size_t kSends = 100'000;

void BM_PingBehindAHundredThousandSends(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    RelayBacklog relay;
    if (!relay.launchAndOpenSession(EARLINK_RELAY, RelayBacklog::kQuietEarbudsWorld)) {
      state.SkipWithError("the relay did not open a session");
      break;
    }
    const std::optional<double> answered = relay.pingBehind(kSends);
    if (!answered || !relay.drainedThrough(kSends)) {
      state.SkipWithError(answered ? "the sends behind the ping did not all go out" : "the ping was not answered");
      break;
    }
    state.SetIterationTime(*answered);
    total += *answered;
  }
  if (state.iterations() == 0) return;
  state.counters["ping_answer_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ping_deadline_ms"] = SPPBridgeXPCProxy::kPingDeadline * 1e3;
}
BENCHMARK(BM_PingBehindAHundredThousandSends)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryAroundAHundredThousandSendEchoBurst(benchmark::State& state) {
  for (auto _ : state) {
    RelayBacklog relay;
    if (!relay.launchAndOpenSession(EARLINK_RELAY)) {
      state.SkipWithError("the relay did not open a session");
      break;
    }
    const auto resident = relay.residentAround(5'000, kSends, 200);
    if (!resident) {
      state.SkipWithError("a burst did not come back once, in order and whole");
      break;
    }
    state.counters["resident_kib_before"] = static_cast<double>(resident->beforeKiB);
    state.counters["resident_kib_after"] = static_cast<double>(resident->afterKiB);
    state.counters["growth_kib"] = static_cast<double>(resident->afterKiB - resident->beforeKiB);
  }
}
BENCHMARK(BM_ResidentMemoryAroundAHundredThousandSendEchoBurst)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
