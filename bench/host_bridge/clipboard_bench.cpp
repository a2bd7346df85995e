#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Log.h"
#include "plugin/host_bridge/SavedPasteboardContents.h"

namespace {

using platform::Pasteboard;
using platform::PasteboardItem;

constexpr std::size_t kTenMegabytes = 10'000'000;

void fill(Pasteboard& pasteboard, int items, std::size_t bytesPerItem) {
  pasteboard.clearContents();
  std::vector<std::shared_ptr<PasteboardItem>> written;
  for (int i = 0; i < items; ++i) {
    auto item = PasteboardItem::make();
    item->setDataForType(platform::plist::Bytes(bytesPerItem, static_cast<std::uint8_t>(i)),
                         platform::kPasteboardTypePNG);
    item->setStringForType("item " + std::to_string(i), platform::kPasteboardTypeString);
    written.push_back(item);
  }
  pasteboard.writeObjects(written);
}

// A save and a restore of the same clipboard, as one paste does.
void saveAndRestore(benchmark::State& state, int items, std::size_t bytesPerItem) {
  platform::log::setStandardErrorEnabled(false);
  auto pasteboard = Pasteboard::general();
  fill(*pasteboard, items, bytesPerItem);
  for (auto _ : state) {
    auto saved = earlink::SavedPasteboardContents::capture(*pasteboard);
    saved.restore(*pasteboard);
    benchmark::DoNotOptimize(saved.keptByteCount);
  }
  state.SetBytesProcessed(state.iterations() * items * static_cast<std::int64_t>(bytesPerItem));
}

void BM_SaveRestoreOneTenMegabyteItem(benchmark::State& state) { saveAndRestore(state, 1, kTenMegabytes); }
void BM_SaveRestoreHundredSmallItems(benchmark::State& state) { saveAndRestore(state, 100, 256); }

BENCHMARK(BM_SaveRestoreOneTenMegabyteItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRestoreHundredSmallItems)->Unit(benchmark::kMicrosecond);

// The save and restore of one 10 MB item against its physical floor, one
// memcpy of the same bytes into memory already in place, timed in alternation
// in one run so that both see the same machine and the same heap. With
// argument 1 another 10 MB allocation lives through each round, as any other
// large buffer of the host would. Reports the time of the save and restore and
// its ratio to the memcpy.
void BM_SaveRestoreTenMegabytesAgainstMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  platform::log::setStandardErrorEnabled(false);
  auto pasteboard = Pasteboard::general();
  fill(*pasteboard, 1, kTenMegabytes);
  std::vector<std::uint8_t> source(kTenMegabytes, 0x5a);
  std::vector<std::uint8_t> target(kTenMegabytes, 0);
  const bool withAnotherAllocation = state.range(0) != 0;
  std::chrono::duration<double> copyTime{0};
  std::chrono::duration<double> saveRestoreTime{0};
  for (auto _ : state) {
    std::unique_ptr<std::vector<std::uint8_t>> other;
    if (withAnotherAllocation) other = std::make_unique<std::vector<std::uint8_t>>(kTenMegabytes, 1);
    const auto t0 = Clock::now();
    std::memcpy(target.data(), source.data(), kTenMegabytes);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    auto saved = earlink::SavedPasteboardContents::capture(*pasteboard);
    saved.restore(*pasteboard);
    benchmark::DoNotOptimize(saved.keptByteCount);
    const auto t2 = Clock::now();
    copyTime += t1 - t0;
    saveRestoreTime += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    benchmark::DoNotOptimize(other);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["memcpy_ms"] = copyTime.count() * 1000.0 / n;
  state.counters["save_restore_ms"] = saveRestoreTime.count() * 1000.0 / n;
  state.counters["ratio_to_memcpy"] = saveRestoreTime.count() / copyTime.count();
}
BENCHMARK(BM_SaveRestoreTenMegabytesAgainstMemcpy)
    ->ArgName("anotherAllocation")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
