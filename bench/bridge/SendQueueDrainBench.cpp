// Draining the bridge's send queue: n one-byte packets queued while the I/O
// thread is held, then the wall time until the pump has written them all
// through a simulated channel whose writes complete at once. Each packet
// costs the same however long the queue is, so the time per packet stays
// flat from 10k to 400k packets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge_service/MacSPPBridge.h"
#include "platform/bluetooth/BluetoothWorld.h"

namespace earlink::bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the I/O thread inside one block until opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <class Done>
bool waitFor(Done done, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

void BM_SendQueueDrain(benchmark::State& state) {
  const auto packets = static_cast<std::int64_t>(state.range(0));
  auto& world = platform::sim::BluetoothWorld::shared();
  world.reset();
  platform::sim::DeviceConfig config;
  config.name = "Quillpods";
  config.address = "AC-DE-48-00-11-22";
  config.connected = true;
  config.serviceRecords = {{*platform::bluetooth::ServiceUUID::fromString(MacSPPBridge::kServiceUUIDString), 1, 0}};
  config.write.completion = platform::sim::WriteCompletion::Immediate;
  world.addPairedDevice(config);

  auto bridge = MacSPPBridge::make();
  bridge->bridgeConnect(1, {});
  if (!waitFor([&] { return bridge->isBridgeConnected(); }, std::chrono::seconds(10))) {
    state.SkipWithError("the bridge did not connect");
    return;
  }

  const SPPBridgeData packet{0x5A};
  double drained = 0;
  for (auto _ : state) {
    auto gate = std::make_shared<Gate>();
    bridge->ioThread().perform([gate] { gate->wait(); });
    for (std::int64_t i = 0; i < packets; ++i) bridge->bridgeSend(packet);
    const auto start = Clock::now();
    gate->open();
    if (!waitFor([&] { return bridge->bridgePendingTxCount() == 0; }, std::chrono::seconds(600))) {
      state.SkipWithError("the queue did not drain");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    drained += seconds;
  }
  state.counters["ns_per_packet"] =
      drained * 1e9 / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * packets));
  bridge.reset();
  world.reset();
}
BENCHMARK(BM_SendQueueDrain)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace earlink::bridge
