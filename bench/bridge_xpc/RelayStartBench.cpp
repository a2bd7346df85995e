// Cold start of the relay: from a new connection's first message to its
// reply, the launcher starting a fresh EarLinkRelay each time, against a
// fork and exec of /bin/true in the same iteration. Counters: the mean of
// each and "ratio", first reply over /bin/true.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceDirectory.h"

extern char** environ;

namespace {

using namespace earlink::bridge;
namespace xpc = platform::xpc;
using Clock = std::chrono::steady_clock;

constexpr double kBound = 30.0;

bool runTrue() {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The relay ends with its connection; the next start must not meet it.
bool waitUntilGone(int pid) {
  const double deadline = platform::uptime() + kBound;
  while (pid > 0 && ::kill(pid, 0) == 0) {
    if (platform::uptime() >= deadline) return false;
    ::poll(nullptr, 0, 1);
  }
  return true;
}

struct Answer {
  platform::Semaphore done;
  std::atomic<bool> failed{false};
};

// The first reply of a fresh relay; the relay's pid through `pid`.
bool firstReply(int& pid) {
  auto connection = xpc::Connection::makeWithServiceName(std::string(kSPPBridgeXPCServiceName));
  connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
  connection->resume();
  auto answer = std::make_shared<Answer>();
  auto service = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler(
      [answer](const xpc::Error&) {
        answer->failed.store(true);
        answer->done.signal();
      }));
  service->pingWithReply([answer] { answer->done.signal(); });
  const bool answered = answer->done.wait(platform::uptime() + kBound) && !answer->failed.load();
  pid = connection->processIdentifier();
  connection->invalidate();
  return answered;
}

void BM_RelayFirstReplyVersusTrue(benchmark::State& state) {
  const std::string entry = std::string(kSPPBridgeXPCServiceName) + "=" + EARLINK_RELAY;
  ::setenv(xpc::ServiceDirectory::kOverrideVariable, entry.c_str(), 1);
  // The relay's log lines would garble the table: its standard error (which
  // it inherits) goes nowhere while the benchmark runs.
  const int savedError = ::dup(STDERR_FILENO);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(devNull, STDERR_FILENO);

  Clock::duration relayTime{};
  Clock::duration trueTime{};
  std::int64_t rounds = 0;
  std::int64_t retries = 0;
  const char* error = nullptr;
  for (auto _ : state) {
    int pid = 0;
    auto t0 = Clock::now();
    bool answered = firstReply(pid);
    auto t1 = Clock::now();
    if (!answered) {
      // A transient failure (the previous relay still leaving): once more.
      ++retries;
      waitUntilGone(pid);
      t0 = Clock::now();
      answered = firstReply(pid);
      t1 = Clock::now();
    }
    const bool ranTrue = runTrue();
    const auto t2 = Clock::now();
    if (!answered || !ranTrue) {
      error = answered ? "/bin/true did not run" : "no first reply from the relay";
      break;
    }
    relayTime += t1 - t0;
    trueTime += t2 - t1;
    ++rounds;
    state.PauseTiming();
    const bool gone = waitUntilGone(pid);
    state.ResumeTiming();
    if (!gone) {
      error = "the relay did not end with its connection";
      break;
    }
  }
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  ::close(devNull);
  if (error) state.SkipWithError(error);
  if (rounds == 0) return;
  const double relaySeconds = std::chrono::duration<double>(relayTime).count() / static_cast<double>(rounds);
  const double trueSeconds = std::chrono::duration<double>(trueTime).count() / static_cast<double>(rounds);
  state.counters["first_reply_ms"] = relaySeconds * 1e3;
  state.counters["true_ms"] = trueSeconds * 1e3;
  state.counters["ratio"] = trueSeconds > 0 ? relaySeconds / trueSeconds : 0;
  state.counters["retries"] = static_cast<double>(retries);
}

BENCHMARK(BM_RelayFirstReplyVersusTrue)->Iterations(60)->UseRealTime();

}  // namespace
