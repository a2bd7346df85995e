/*
 * Benchmarks two host-bridge readers on a simulated accessibility tree: a read of a focused
 * million-unit text field with the caret or a 9,000-unit selection at its middle, and a
 * visible-text walk over a window of 2,500 labels. Each benchmark resets the shared
 * AccessibilityWorld before it builds its tree and again after its loop, so no element carries
 * into the next benchmark. The field read reports the summed size of the three texts it returns;
 * the walk reports the lines it found and the time per visited element.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/accessibility/sim/SimTextElement.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/Log.h"
#include "plugin/host_bridge/FocusedFieldReader.h"
#include "plugin/host_bridge/VisibleTextCollector.h"

namespace {

using platform::sim::AccessibilityWorld;

// The editor's pid is used both for the running application in the AppKit world and for the
// accessibility application, so the reader given the running application finds the focused text
// element.
constexpr int kEditorPID = 4101;
constexpr int kWindowPID = 4102;

// A 1,000,000-unit document focused with the caret (or a selection) in the
// middle: the reader must take only its windows, whatever the value's size.
void boundedRead(benchmark::State& state, std::int64_t selectionLength) {
  platform::log::setStandardErrorEnabled(false);
  AccessibilityWorld::shared().reset();
  auto running = platform::sim::AppKitWorld::shared().addRunningApplication(kEditorPID, "com.example.editor",
                                                                            std::nullopt, "Editor");
  auto app = AccessibilityWorld::shared().addApplication(kEditorPID);
  auto text = platform::sim::SimTextElement::make(*app);
  std::u16string value(1'000'000, u'x');
  // Puts a newline at units 0, 80, 160 and so on, 12,500 in all, so the value has line breaks
  // throughout rather than one unbroken run.
  for (std::size_t i = 0; i < value.size(); i += 80) value[i] = u'\n';
  text->setValue(std::move(value));
  // The selection starts at unit 500,000: with length 0 it is a bare caret, with 9000 it covers
  // units 500,000 through 508,999.
  text->setSelectedRange({500'000, selectionLength});
  app->root()->addChild(text->node());
  app->setFocusedElement(text->node());
  std::size_t crossed = 0;
  for (auto _ : state) {
    auto fields = earlink::FocusedFieldReader::readFocusedTextField(*running);
    // Only the last iteration's total is kept, so the counter is one read's size, not a sum over
    // iterations.
    crossed = fields.textBeforeCursor.size() + fields.selectedText.size() + fields.textAfterCursor.size();
    benchmark::DoNotOptimize(fields);
  }
  state.counters["bytes_to_host"] = static_cast<double>(crossed);
  AccessibilityWorld::shared().reset();
}

void BM_BoundedReadOfAMillionUnitFieldCaret(benchmark::State& state) { boundedRead(state, 0); }
void BM_BoundedReadOfAMillionUnitFieldSelection9000(benchmark::State& state) { boundedRead(state, 9000); }

// A window of 25 groups of 100 labels: the walk visits its limit of 2,500
// elements, each with its role, subrole, three texts and children read.
void BM_VisibleTextWalkOf2500Elements(benchmark::State& state) {
  platform::log::setStandardErrorEnabled(false);
  AccessibilityWorld::shared().reset();
  auto app = AccessibilityWorld::shared().addApplication(kWindowPID);
  // The window is not attached to the application root; the walk starts straight from its element.
  auto window = app->makeElement(u"AXWindow");
  for (int g = 0; g < 25; ++g) {
    auto group = app->makeElement(u"AXGroup");
    window->addChild(group);
    for (int i = 0; i < 100; ++i) {
      auto label = app->makeElement(u"AXStaticText");
      const std::string title = "label " + std::to_string(g) + "." + std::to_string(i);
      label->setAttribute("AXTitle", platform::ax::Value(std::u16string(title.begin(), title.end())));
      group->addChild(label);
    }
  }
  auto root = window->element();
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = earlink::VisibleTextCollector::walkVisibleText(root).size();
    benchmark::DoNotOptimize(lines);
  }
  // 25 groups times 100 labels; with kIsRate and kInvert the counter shows seconds per element, so
  // 5 ms per walk reports 2 µs.
  constexpr double kVisited = 2500;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["per_element"] = benchmark::Counter(kVisited * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  AccessibilityWorld::shared().reset();
}

BENCHMARK(BM_BoundedReadOfAMillionUnitFieldCaret)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundedReadOfAMillionUnitFieldSelection9000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleTextWalkOf2500Elements)->Unit(benchmark::kMillisecond);

}  // namespace
