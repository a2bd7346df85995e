// Ping round trip between two processes over the XPC transport, against a
// bare socketpair ping-pong of the same payload in the same run. The "ratio"
// counter is XPC time per round trip over bare time per round trip.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceDirectory.h"

namespace {

using namespace platform;

constexpr const char* kPingServiceName = "bench.platform.xpc.ping";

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

// Seconds per round trip of `rounds` bare ping-pongs with a child process.
double bareRoundTrip(std::size_t payloadSize, std::int64_t rounds) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::vector<std::uint8_t> payload(payloadSize, 0x5a);
  pid_t child = ::fork();
  if (child == 0) {
    // Only plain system calls after fork in a threaded process.
    ::close(pair[0]);
    std::vector<std::uint8_t> buffer(payloadSize);
    while (readFully(pair[1], buffer.data(), buffer.size()) && writeFully(pair[1], buffer.data(), buffer.size())) {
    }
    ::_exit(0);
  }
  ::close(pair[1]);
  auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < rounds; ++i) {
    writeFully(pair[0], payload.data(), payload.size());
    readFully(pair[0], payload.data(), payload.size());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(pair[0]);
  ::waitpid(child, nullptr, 0);
  return seconds / static_cast<double>(rounds);
}

void BM_PingRoundTripVersusBareSocketPair(benchmark::State& state) {
  std::string entry = std::string(kPingServiceName) + "=" + XPC_PING_SERVICE;
  ::setenv(xpc::ServiceDirectory::kOverrideVariable, entry.c_str(), 1);
  auto interface = std::make_shared<xpc::Interface>("PingProtocol");
  interface->addWithReply("ping:reply:", {xpc::arg::data}, {xpc::arg::data});
  auto connection = xpc::Connection::makeWithServiceName(kPingServiceName);
  connection->setRemoteObjectInterface(interface);
  connection->resume();
  auto proxy = connection->remoteObjectProxyWithErrorHandler([](const xpc::Error&) { std::abort(); });
  const auto payloadSize = static_cast<std::size_t>(state.range(0));
  const plist::Value arguments = plist::Value::array({plist::data(std::string(payloadSize, 'p'))});
  Semaphore answered;
  auto ping = [&] {
    proxy->send("ping:reply:", arguments, [&](const xpc::Arguments&) { answered.signal(); });
    if (!answered.wait(uptime() + 10)) state.SkipWithError("no answer from the ping service");
  };
  ping();  // starts the service outside the measurement

  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) ping();
  double xpcSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  connection->invalidate();

  double bareSeconds = bareRoundTrip(payloadSize, static_cast<std::int64_t>(state.iterations()));
  state.counters["xpc_us"] = xpcSeconds * 1e6;
  state.counters["bare_us"] = bareSeconds * 1e6;
  state.counters["ratio"] = bareSeconds > 0 ? xpcSeconds / bareSeconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payloadSize * 2));
}

BENCHMARK(BM_PingRoundTripVersusBareSocketPair)->Arg(16)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

}  // namespace
