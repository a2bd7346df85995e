// Ping round trip between two processes over the XPC transport, against a
// bare socketpair ping-pong of the same payload. Each iteration makes one of
// each, one after the other, so both see the same machine and the same heap.
// Counters: the mean time of each kind of round trip and "ratio", XPC time
// over bare time. A message that meets a service on its way out is sent
// again; the benchmark stops with an error only when no answer comes at all.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/MessagePack.h"
#include "platform/xpc/ServiceDirectory.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr const char* kPingServiceName = "bench.platform.xpc.ping";
constexpr double kAnswerBound = 30.0;
constexpr int kAttempts = 3;

bool readFully(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeFully(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A child process that echoes fixed-size payloads over a socketpair.
class BarePartner {
 public:
  explicit BarePartner(std::size_t payloadSize) : payload_(payloadSize, 0x5a) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // Only plain system calls after fork in a threaded process.
      ::close(pair[0]);
      std::vector<std::uint8_t> buffer(payloadSize);
      while (readFully(pair[1], buffer.data(), buffer.size()) && writeFully(pair[1], buffer.data(), buffer.size())) {
      }
      ::_exit(0);
    }
    ::close(pair[1]);
    fd_ = pair[0];
  }
  ~BarePartner() {
    if (fd_ >= 0) ::close(fd_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }

  bool roundTrip() {
    return fd_ >= 0 && writeFully(fd_, payload_.data(), payload_.size()) &&
           readFully(fd_, payload_.data(), payload_.size());
  }

 private:
  std::vector<std::uint8_t> payload_;
  int fd_ = -1;
  pid_t child_ = -1;
};

// What the reply or the error handler of one ping reports; shared with the
// handlers, which may run after a failed wait.
struct PingOutcome {
  Semaphore done;
  std::atomic<bool> failed{false};
};

void BM_PingRoundTripVersusBareSocketPair(benchmark::State& state) {
  std::string entry = std::string(kPingServiceName) + "=" + XPC_PING_SERVICE;
  ::setenv(xpc::ServiceDirectory::kOverrideVariable, entry.c_str(), 1);
  auto interface = std::make_shared<xpc::Interface>("PingProtocol");
  interface->addWithReply("ping:reply:", {xpc::arg::data}, {xpc::arg::data});
  auto connection = xpc::Connection::makeWithServiceName(kPingServiceName);
  connection->setRemoteObjectInterface(interface);
  connection->resume();
  auto outcome = std::make_shared<PingOutcome>();
  auto proxy = connection->remoteObjectProxyWithErrorHandler([outcome](const xpc::Error&) {
    outcome->failed.store(true);
    outcome->done.signal();
  });
  const auto payloadSize = static_cast<std::size_t>(state.range(0));
  const plist::Value arguments = plist::Value::array({plist::data(std::string(payloadSize, 'p'))});
  std::int64_t retries = 0;
  // True once answered; a failed attempt is sent again.
  auto ping = [&] {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) ++retries;
      proxy->send("ping:reply:", arguments, [outcome](const xpc::Arguments&) { outcome->done.signal(); });
      if (!outcome->done.wait(uptime() + kAnswerBound)) return false;
      if (!outcome->failed.exchange(false)) return true;
    }
    return false;
  };
  // Starts the service outside the measurement.
  if (!ping()) {
    state.SkipWithError("no answer from the ping service");
    return;
  }
  BarePartner bare(payloadSize);

  Clock::duration xpcTime{};
  Clock::duration bareTime{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool answered = ping();
    const auto t1 = Clock::now();
    const bool echoed = bare.roundTrip();
    const auto t2 = Clock::now();
    if (!answered || !echoed) {
      state.SkipWithError(answered ? "the bare partner stopped" : "no answer from the ping service");
      break;
    }
    xpcTime += t1 - t0;
    bareTime += t2 - t1;
    ++rounds;
  }
  connection->invalidate();
  if (rounds == 0) return;
  const double xpcSeconds = std::chrono::duration<double>(xpcTime).count() / static_cast<double>(rounds);
  const double bareSeconds = std::chrono::duration<double>(bareTime).count() / static_cast<double>(rounds);
  state.counters["xpc_us"] = xpcSeconds * 1e6;
  state.counters["bare_us"] = bareSeconds * 1e6;
  state.counters["ratio"] = bareSeconds > 0 ? xpcSeconds / bareSeconds : 0;
  state.counters["retries"] = static_cast<double>(retries);
  state.SetBytesProcessed(rounds * static_cast<std::int64_t>(payloadSize) * 2);
}

BENCHMARK(BM_PingRoundTripVersusBareSocketPair)->Arg(16)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

// Reading one ping's payload: the frame codec against the JSON library's own
// MessagePack reader and against a bare copy of the bytes.
plist::Bytes pingPayload(std::size_t size) {
  plist::Bytes payload;
  xpc::msgpack::append(payload, plist::Value::object({{"selector", "ping:reply:"},
                                                      {"arguments", plist::Value::array({plist::data(std::string(size, 'p'))})},
                                                      {"replyId", 7}}));
  return payload;
}

void BM_DecodePingPayload(benchmark::State& state) {
  const plist::Bytes payload = pingPayload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(xpc::msgpack::decode(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void BM_DecodePingPayloadWithTheJsonLibrary(benchmark::State& state) {
  const plist::Bytes payload = pingPayload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plist::Value::from_msgpack(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void BM_CopyPingPayload(benchmark::State& state) {
  const plist::Bytes payload = pingPayload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plist::Bytes(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

BENCHMARK(BM_DecodePingPayload)->Arg(16)->Arg(64 * 1024);
BENCHMARK(BM_DecodePingPayloadWithTheJsonLibrary)->Arg(16)->Arg(64 * 1024);
BENCHMARK(BM_CopyPingPayload)->Arg(16)->Arg(64 * 1024);

}  // namespace
