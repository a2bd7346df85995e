// One key event through the hotkey tap callback: the reducer step and, for a
// matching chord, the envelope JSON and the handler call. A key that starts
// nothing must stay well under a microsecond and allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/Clock.h"
#include "platform/testing/Environment.h"
#include "plugin/hotkey/GlobalHotkeyEventTap.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Counting replacements of the global allocator. GCC takes the free() in a
// replacement delete for a mismatch with the replacement new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace earlink;
namespace cg = platform::cg;

GlobalHotkeyServiceSnapshot fnDictation() {
  GlobalHotkeyServiceSnapshot s;
  s.bindings.dictationChord = {{{HotkeyModifierKind::function, HotkeyModifierSide::any}}, std::nullopt};
  s.bindings.pasteLastTranscriptChord =
      HotkeyChord{{{HotkeyModifierKind::function, HotkeyModifierSide::any}, {HotkeyModifierKind::control, HotkeyModifierSide::any}}, {}};
  s.bindings.handsFreeChord = HotkeyChord{{{HotkeyModifierKind::option, HotkeyModifierSide::any}}, HotkeyKey{49, "space"}};
  return s;
}

// A running service on virtual time: its tap thread sleeps (time never moves)
// while the benchmark thread plays the window server calling the tap.
struct Fixture {
  Fixture() {
    platform::sim::SimKeyboard::shared().reset();
    service->start(fnDictation(), [this](const std::string& json) { bytes += json.size(); }, nullptr);
    env.runUntilIdle();
    env.fastForwardBy(0.1);
    tap = platform::sim::SimKeyboard::shared().taps().at(0);
  }
  ~Fixture() {
    service->stop();
    env.runUntilIdle();
  }
  cg::Event makeEvent(cg::EventType type, std::int64_t keyCode, cg::EventFlags flags) {
    cg::Event event;
    event.setType(type);
    event.setIntegerValueField(cg::EventField::KeyboardEventKeycode, keyCode);
    event.setFlags(flags);
    event.setTimestamp(platform::machAbsoluteTime());
    return event;
  }
  cg::Event* call(cg::Event& event) {
    return platform::sim::SimKeyboard::shared().callTap(tap, event.type(), &event);
  }

  platform::testing::Environment env;
  std::shared_ptr<GlobalHotkeyEventTap> service = GlobalHotkeyEventTap::make();
  std::shared_ptr<cg::EventTap> tap;
  std::size_t bytes = 0;
};

void BM_NonMatchingKey(benchmark::State& state) {
  Fixture f;
  cg::Event down = f.makeEvent(cg::EventType::KeyDown, 0, 0);
  cg::Event up = f.makeEvent(cg::EventType::KeyUp, 0, 0);
  const long before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.call(down));
    benchmark::DoNotOptimize(f.call(up));
  }
  const long allocations = gAllocations.load() - before;
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns_per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a key that starts nothing allocated");
}
BENCHMARK(BM_NonMatchingKey);

void BM_MatchingChord(benchmark::State& state) {
  Fixture f;
  cg::Event down = f.makeEvent(cg::EventType::FlagsChanged, 63, cg::kEventFlagMaskSecondaryFn);
  cg::Event up = f.makeEvent(cg::EventType::FlagsChanged, 63, 0);
  const long before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.call(down));  // dictation pressed
    benchmark::DoNotOptimize(f.call(up));    // dictation released
  }
  const long allocations = gAllocations.load() - before;
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["ns_per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_event"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * 2);
  if (f.bytes == 0) state.SkipWithError("no event reached the handler");
}
BENCHMARK(BM_MatchingChord);

}  // namespace
