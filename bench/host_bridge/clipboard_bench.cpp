#include <benchmark/benchmark.h>

#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Log.h"
#include "plugin/host_bridge/SavedPasteboardContents.h"

namespace {

using platform::Pasteboard;
using platform::PasteboardItem;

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

void BM_SaveRestoreOneTenMegabyteItem(benchmark::State& state) { saveAndRestore(state, 1, 10'000'000); }
void BM_SaveRestoreHundredSmallItems(benchmark::State& state) { saveAndRestore(state, 100, 256); }

BENCHMARK(BM_SaveRestoreOneTenMegabyteItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRestoreHundredSmallItems)->Unit(benchmark::kMicrosecond);

}  // namespace
