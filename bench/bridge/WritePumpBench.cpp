// The write pump's own cost: 1 MiB in 672-byte chunks through a simulated
// channel whose writes complete at once, against a bare loop that does the
// same chunking (each chunk copied once, as the pump copies it for the
// stack) over the same packets in the same run. "ratio" is the pump's time
// over the bare loop's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <memory>
#include <optional>
#include <vector>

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
  constexpr std::size_t kChunk = 672;
  // The pump frees each packet it finishes. Left to itself the allocator
  // hands those pages back to the kernel at once (64 KiB packets cross its
  // trim threshold) and the next packets fault them in again, which times
  // the allocator and the machine's page handling, not the pump.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
  pumpConfig.chunkSize = [] { return static_cast<std::int64_t>(kChunk); };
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
  const std::vector<std::vector<std::uint8_t>> bare(packets, std::vector<std::uint8_t>(packetSize, 0x5A));
  std::vector<std::uint8_t> chunk(kChunk);
  using Clock = std::chrono::steady_clock;
  double pumpSeconds = 0;
  double bareSeconds = 0;
  std::size_t chunks = 0;
  for (auto _ : state) {
    completed = 0;
    for (std::size_t i = 0; i < packets; ++i) queue.push_back({std::vector<std::uint8_t>(packetSize, 0x5A), false});
    const auto pumpStart = Clock::now();
    pump.tick();
    while (completed < packets) {
      if (!loop->runReadyWork()) pump.tick();
    }
    const auto pumpEnd = Clock::now();
    for (const auto& packet : bare) {
      for (std::size_t offset = 0; offset < packet.size(); offset += kChunk) {
        const std::size_t n = std::min(kChunk, packet.size() - offset);
        std::memcpy(chunk.data(), packet.data() + offset, n);
        benchmark::DoNotOptimize(chunk.data());
        benchmark::ClobberMemory();
        ++chunks;
      }
    }
    const auto bareEnd = Clock::now();
    const double seconds = std::chrono::duration<double>(pumpEnd - pumpStart).count();
    state.SetIterationTime(seconds);
    pumpSeconds += seconds;
    bareSeconds += std::chrono::duration<double>(bareEnd - pumpEnd).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packets * packetSize));
  state.counters["ratio"] = bareSeconds > 0 ? pumpSeconds / bareSeconds : 0;
  state.counters["pump_ns_per_chunk"] = chunks > 0 ? pumpSeconds * 1e9 / static_cast<double>(chunks) : 0;
  state.counters["bare_ns_per_chunk"] = chunks > 0 ? bareSeconds * 1e9 / static_cast<double>(chunks) : 0;
  forwarder->pump = nullptr;
  world.reset();
}
BENCHMARK(BM_WritePumpMovesOneMebibyte)->Arg(1024)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace earlink::bridge
