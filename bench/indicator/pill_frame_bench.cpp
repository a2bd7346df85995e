#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/appkit/View.h"
#include "platform/foundation/Log.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"

namespace {

using earlink::GlobalRecordingIndicatorState;
using earlink::HotkeyIndicatorPillView;

// What the indicator does for every audio frame while recording: the pill
// is laid out and the recording waveform takes a new set of levels, which
// animate from what is on screen.
void BM_RecordingPillLayoutAndLevelUpdate(benchmark::State& state) {
  platform::log::setStandardErrorEnabled(false);
  auto root = platform::View::make(platform::Rect::make(0, 0, 440, 510));
  root->setWantsLayer(true);
  auto pill = HotkeyIndicatorPillView::make(platform::Rect::make(157.5, 8, 125, 34));
  root->addSubview(pill);
  pill->setRecordingControlsVisible(true);
  pill->applyChrome(GlobalRecordingIndicatorState::recording, false);
  pill->apply(GlobalRecordingIndicatorState::recording, false, true);
  pill->layoutSubtreeIfNeeded();

  std::vector<double> levels(10);
  int frame = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = double((frame + i * 7) % 11) / 10;
    ++frame;
    pill->setNeedsLayout(true);
    pill->layoutSubtreeIfNeeded();
    pill->setLevels(levels);
    benchmark::DoNotOptimize(pill->recordingWaveform()->barLayers()[0]->transform());
  }
}

BENCHMARK(BM_RecordingPillLayoutAndLevelUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
