/*
 * Times the host-bridge window overrides on the simulated AppKit world: the title-bar click
 * forwarder on ordinary clicks and on a drag across a revealed full-screen title bar, the quit
 * override's retargeting pass over main menus of 20 and 200 items, and one checked
 * window-should-close send to a registered delegate class. Each benchmark builds its window, menu
 * or delegate before its timed loop, and resets the shared AppKit world before, after or both,
 * since windows and the main menu live there.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/FullScreenTitlebarClickForwarder.h"
#include "plugin/host_bridge/QuitCommandOverride.h"

namespace {

using platform::EventType;
using platform::Point;
using platform::Rect;
using platform::Window;

// Titled, closable, miniaturizable and resizable: the style every window in these benchmarks gets.
constexpr std::uint64_t kFullStyle = platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
                                     platform::kWindowStyleMaskMiniaturizable | platform::kWindowStyleMaskResizable;

// Every left-button event of the application passes the title-bar monitor:
// the common case is a window that is not in full screen.
void BM_TitlebarForwarderPassesOrdinaryClicks(benchmark::State& state) {
  platform::sim::AppKitWorld::shared().reset();
  // This window is never ordered front nor put in full screen, so both events take the forwarder's
  // ordinary path.
  auto window = Window::make(Rect::make(0, 0, 1440, 900), kFullStyle);
  auto forwarder = earlink::FullScreenTitlebarClickForwarder::make();
  auto down = platform::Event::mouseEvent(EventType::LeftMouseDown, window, Point{400, 300});
  auto up = platform::Event::mouseEvent(EventType::LeftMouseUp, window, Point{400, 300});
  for (auto _ : state) {
    benchmark::DoNotOptimize(forwarder->handle(down));
    benchmark::DoNotOptimize(forwarder->handle(up));
  }
  // Two events per iteration, so the items rate counts events, not press-release pairs.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TitlebarForwarderPassesOrdinaryClicks);

// A drag across a revealed full-screen title bar: each event finds the
// button under the pointer through the view and window conversions.
void BM_TitlebarForwarderTracksADrag(benchmark::State& state) {
  platform::sim::AppKitWorld::shared().reset();
  auto window = Window::make(Rect::make(0, 0, 1440, 900), kFullStyle);
  window->makeKeyAndOrderFront(nullptr);
  platform::sim::WindowWorld::setFullScreen(*window, true);
  platform::sim::WindowWorld::revealFullScreenTitlebar(*window, true);
  auto forwarder = earlink::FullScreenTitlebarClickForwarder::make();
  // This untimed press at (50, 885) begins the drag that every dragged event in the loop
  // continues.
  forwarder->handle(platform::Event::mouseEvent(EventType::LeftMouseDown, window, Point{50, 885}));
  auto onZoom = platform::Event::mouseEvent(EventType::LeftMouseDragged, window, Point{50, 885});
  // The loop alternates this point with the press point, 250 points along the same row, so each
  // event moves the pointer onto or off the place the drag began.
  auto offZoom = platform::Event::mouseEvent(EventType::LeftMouseDragged, window, Point{300, 885});
  for (auto _ : state) {
    benchmark::DoNotOptimize(forwarder->handle(offZoom));
    benchmark::DoNotOptimize(forwarder->handle(onZoom));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  platform::sim::AppKitWorld::shared().reset();
}
BENCHMARK(BM_TitlebarForwarderTracksADrag);

// A retargeting pass runs after every menu change: made here over a main
// menu of `range(0)` menus of 20 items each (the pass runs once on creation).
void BM_QuitOverrideRetargetPass(benchmark::State& state) {
  platform::log::setStandardErrorEnabled(false);
  platform::sim::AppKitWorld::shared().reset();
  auto mainMenu = platform::Menu::make("Main");
  for (int m = 0; m < state.range(0); ++m) {
    auto item = platform::MenuItem::make("Menu " + std::to_string(m));
    auto submenu = platform::Menu::make(item->title());
    for (int i = 0; i < 20; ++i) {
      // Only the last item of the first menu gets the "q" key equivalent; every other item gets
      // "k".
      submenu->addItem(platform::MenuItem::make("Item", "doSomething:", m == 0 && i == 19 ? "q" : "k"));
    }
    item->setSubmenu(submenu);
    mainMenu->addItem(item);
  }
  // The menu is installed before the loop because each override runs its pass over the main menu
  // when it is made.
  platform::Application::shared()->setMainMenu(mainMenu);
  for (auto _ : state) {
    // Each iteration makes and drops one override, so the time is one creation pass plus its
    // teardown; the proceed callback does nothing.
    auto made = earlink::QuitCommandOverride::make([](earlink::QuitCommandOverride::Proceed) {});
    benchmark::DoNotOptimize(made.get());
  }
  // Items are the menu items the pass covers: with argument 10, 200 per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 20);
  platform::sim::AppKitWorld::shared().reset();
}
BENCHMARK(BM_QuitOverrideRetargetPass)->Arg(1)->Arg(10);

// The checked delegate send every close and Dock click goes through.
void BM_CheckedDelegateSend(benchmark::State& state) {
  // The registered class answers true to windowShouldClose.
  auto delegate = platform::sim::HostDelegate::make(
      platform::sim::HostDelegate::registerClass({.name = "BenchWindowDelegate", .windowShouldClose = true}));
  // An empty rectangle suffices: the window only serves as the send's argument.
  platform::runtime::Id window = Window::make(Rect{}, kFullStyle);
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::kWindowShouldClose.send(*delegate, window));
    // Clearing the delegate's recorded calls each round keeps that record from growing over
    // millions of iterations.
    delegate->calls.clear();
  }
  platform::sim::AppKitWorld::shared().reset();
}
BENCHMARK(BM_CheckedDelegateSend);

}  // namespace
