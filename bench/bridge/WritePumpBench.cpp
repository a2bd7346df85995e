// The write pump's own cost: 1 MiB through a simulated channel whose writes
// complete at once, in bytes per second of CPU time. The pump is driven by a
// 10 ms send tick, so its work per chunk must stay far below that.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <optional>

#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"
#include "platform/bluetooth/BluetoothWorld.h"
#include "platform/foundation/RunLoop.h"

namespace earlink::bridge {
namespace {

using platform::bluetooth::RFCOMMChannel;

class Forwarder final : public platform::bluetooth::RFCOMMChannelDelegate {
 public:
  void rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>&, void* refcon, std::int32_t status) override {
    pump->handleWriteComplete(refcon, status);
  }
  RFCOMMWritePump* pump = nullptr;
};

void BM_WritePumpMovesOneMebibyte(benchmark::State& state) {
  constexpr std::size_t kTotal = 1 << 20;
  const std::size_t packetSize = static_cast<std::size_t>(state.range(0));
  auto& world = platform::sim::BluetoothWorld::shared();
  world.reset();
  platform::sim::DeviceConfig config;
  config.connected = true;
  config.write.completion = platform::sim::WriteCompletion::Immediate;
  auto device = world.addPairedDevice(config);
  auto forwarder = std::make_shared<Forwarder>();
  std::shared_ptr<RFCOMMChannel> channel;
  device->openRFCOMMChannelAsync(channel, 1, forwarder);
  auto loop = platform::RunLoop::main();
  while (loop->runReadyWork()) {
  }

  std::deque<RFCOMMWritePump::Packet> queue;
  std::size_t completed = 0;
  RFCOMMWritePump::Config pumpConfig;
  pumpConfig.packetInterval = [] { return 0.0; };
  pumpConfig.chunkSize = [] { return std::int64_t{672}; };
  pumpConfig.channel = [&] { return channel; };
  pumpConfig.isChannelAlive = [] { return true; };
  pumpConfig.dequeueNextPacket = [&]() -> std::optional<RFCOMMWritePump::Packet> {
    if (queue.empty()) return std::nullopt;
    auto packet = std::move(queue.front());
    queue.pop_front();
    return packet;
  };
  pumpConfig.teardown = [](const RFCOMMWritePump::TeardownReason&) {};
  pumpConfig.onPacketCompleted = [&] { ++completed; };
  RFCOMMWritePump pump(std::move(pumpConfig));
  forwarder->pump = &pump;

  const std::size_t packets = kTotal / packetSize;
  for (auto _ : state) {
    state.PauseTiming();
    completed = 0;
    for (std::size_t i = 0; i < packets; ++i) queue.push_back({std::vector<std::uint8_t>(packetSize, 0x5A), false});
    state.ResumeTiming();
    pump.tick();
    while (completed < packets) {
      if (!loop->runReadyWork()) pump.tick();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packets * packetSize));
  forwarder->pump = nullptr;
  world.reset();
}
BENCHMARK(BM_WritePumpMovesOneMebibyte)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace earlink::bridge
