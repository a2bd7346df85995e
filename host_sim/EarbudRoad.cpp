/*
 * Drives the plug-in's MacSPPXPCBridge against the real relay process on the real clock. run makes
 * the bridge by name and installs host handlers that write into locals. It then goes through
 * start, the device list, connect, echo, disconnect, a forced restart and release. Each step waits
 * in waitFor, turning the main run loop until a condition holds or kBound seconds pass. A
 * ClientLog sink collects the client's log lines from other threads; its parsed relay pid is how
 * the code learns which process to stop, check and wait for. finish removes the sink and the
 * run-loop source on every return path.
 */
#include "host_sim/EarbudRoad.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "host_sim/AddonLoader.h"
#include "host_sim/HostTimeline.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"

namespace {

using earlink::bridge::SessionGeneration;
using earlink::bridge::SPPBridgeData;

// Upper bound, in seconds, for each separate wait.
constexpr double kBound = 10.0;
constexpr const char* kClientPrefix = "[SPPBridgeXPCProxy] ";
constexpr const char* kStartedPrefix = "[SPPBridgeXPCProxy] bridge service started (pid ";

// The bridge client's own log lines, written on its XPC queue, shown in the
// timeline from the main thread.
class ClientLog final : public platform::LogSink {
 public:
  // Lines without the client prefix are dropped. A "started" line also sets lastStartedPid through
  // atoi, which stops at the first non-digit, so "(pid 4242)" gives 4242; each restart overwrites
  // it.
  void write(const platform::LogRecord& record) override {
    if (record.text.rfind(kClientPrefix, 0) != 0) return;
    std::lock_guard lock(mutex_);
    pending_.push_back(record.text);
    if (record.text.rfind(kStartedPrefix, 0) == 0) {
      lastStartedPid_ = std::atoi(record.text.c_str() + std::char_traits<char>::length(kStartedPrefix));
    }
  }
  std::deque<std::string> take() {
    std::lock_guard lock(mutex_);
    // exchange hands back every pending line and leaves the queue empty in one step under the
    // lock.
    return std::exchange(pending_, {});
  }
  int lastStartedPid() const {
    std::lock_guard lock(mutex_);
    return lastStartedPid_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> pending_;
  int lastStartedPid_ = 0;
};

std::string text(const SPPBridgeData& data) { return std::string(data.begin(), data.end()); }

// Stops the relay (a child of this process, as the launcher started it) and
// waits until all of its threads have stopped, leaving that state to be
// reaped by nobody: the launcher only waits for its end.
bool holdStopped(int pid) {
  // Non-positive pids are refused before kill, since kill with 0 or a negative pid signals a whole
  // process group.
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves the stop to be reported again. WEXITED lets a relay that dies instead end the
  // wait, and si_code then shows that it did not stop. EINTR retries.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_STOPPED;
}

}  // namespace

bool EarbudRoad::run() {
  timeline_.section("The earbud road (the EarLinkRelay process, real clock)");
  auto log = std::make_shared<ClientLog>();
  platform::log::addSink(log);
  auto keepAlive = platform::RunLoopSource::makePort();
  platform::RunLoop::main()->addSource(keepAlive, platform::RunLoopMode::Default);

  // Runs the main loop (where every host callback arrives) until `done`,
  // printing the client's log lines as they come.
  auto waitFor = [&](const char* what, const std::function<bool()>& done) {
    // The deadline is per call. The loop polls in 5 ms run-loop slices, so callbacks and log lines
    // show up promptly.
    const double deadline = platform::uptime() + kBound;
    for (;;) {
      // Log lines are printed before done is checked, so those that came with the final callback
      // still appear.
      for (const auto& line : log->take()) timeline_.say("  log: {}", line);
      if (done()) return true;
      if (platform::uptime() >= deadline) {
        timeline_.say("  gave up waiting for {}", what);
        return false;
      }
      platform::RunLoop::main()->runUntil(platform::uptime() + 0.005);
    }
  };
  auto finish = [&](bool ok) {
    platform::RunLoop::main()->removeSource(keepAlive);
    platform::log::removeSink(log);
    return ok;
  };

  const platform::runtime::Class* cls = addon_.classNamed("MacSPPXPCBridge");
  if (!cls) {
    timeline_.say("MacSPPXPCBridge is not available");
    return finish(false);
  }
  // object is kept beside the cast pointer so that restartService, which is not in the protocol,
  // can be sent by name later.
  platform::runtime::Id object = platform::runtime::createInstance(*cls);
  auto bridge = std::dynamic_pointer_cast<earlink::bridge::SPPBridgeLinkDropProtocol>(object);
  if (!bridge) {
    timeline_.say("MacSPPXPCBridge does not adopt SPPBridgeLinkDropProtocol");
    return finish(false);
  }
  timeline_.say("created MacSPPXPCBridge by name: isBridgeConnected {}, pending {} (no service connection yet)",
                bridge->isBridgeConnected() ? "YES" : "NO", bridge->bridgePendingTxCount());

  // Host callbacks, all on the main thread.
  std::optional<SessionGeneration> connected;
  std::optional<std::string> disconnected;
  std::string received;
  // The handlers capture locals by reference; those locals outlive the handlers until bridge and
  // object are released at the end.
  bridge->setSessionConnectedHandler([&](SessionGeneration g) {
    timeline_.say("  host: connected, generation {}", g);
    connected = g;
  });
  bridge->setSessionDisconnectedHandler([&](const std::string& reason, SessionGeneration g) {
    timeline_.say("  host: disconnected \"{}\", generation {}", reason, g);
    disconnected = reason;
  });
  bridge->setSessionDataReceivedHandler([&](const SPPBridgeData& data, SessionGeneration g) {
    timeline_.say("  host: received \"{}\" ({} bytes), generation {}", text(data), data.size(), g);
    received += text(data);
  });

  auto connect = [&](SessionGeneration g) {
    // Reset first, so a connection from an earlier generation cannot satisfy this wait.
    connected.reset();
    std::optional<bool> ok;
    timeline_.say("bridgeConnect(generation {})", g);
    bridge->bridgeConnect(g, [&](bool result, std::optional<std::string> reason) {
      timeline_.say("  completion: {}{}", result ? "YES" : "NO", reason ? ", " + *reason : "");
      ok = result;
    });
    // The wait ends on a NO completion, or on YES once the connected handler reports the same
    // generation; NO or a timeout returns false.
    if (!waitFor("the connect", [&] { return ok.has_value() && (!*ok || connected == g); }) || !*ok) return false;
    timeline_.say("  isBridgeConnected {}, connectedDeviceAddress {}", bridge->isBridgeConnected() ? "YES" : "NO",
                  bridge->connectedDeviceAddress().value_or("nil"));
    return true;
  };
  // The relay, woken by the send, may write the data to the earbuds and
  // report the count back before this thread reads it, all the more on a
  // busy machine. So the relay is held stopped while the host sends and
  // reads: the count read is then the one the host sees before the relay
  // has taken the data, in every run.
  auto echo = [&](const std::string& message, int relayPid) {
    // Cleared so the echo check compares only this reply.
    received.clear();
    if (!holdStopped(relayPid)) {
      timeline_.say("  could not hold the relay in pid {} stopped", relayPid);
      return false;
    }
    bridge->bridgeSend(SPPBridgeData(message.begin(), message.end()));
    // Read while the relay is stopped, so the count reflects the send before the relay can take
    // the data.
    const std::int64_t pending = bridge->bridgePendingTxCount();
    ::kill(relayPid, SIGCONT);
    timeline_.say("bridgeSend(\"{}\") with the relay in pid {} held stopped: pending count right after the send {}",
                  message, relayPid, pending);
    // Waits for both the full echo and the pending count falling back to 0.
    if (!waitFor("the echo", [&] { return received == message && bridge->bridgePendingTxCount() == 0; })) {
      return false;
    }
    timeline_.say("  the earbuds echoed \"{}\"; pending count {}", received, bridge->bridgePendingTxCount());
    return true;
  };

  timeline_.say("start");
  bridge->start();
  if (!waitFor("the relay to start", [&] { return log->lastStartedPid() > 0; })) return finish(false);
  const int firstPid = log->lastStartedPid();
  if (!waitFor("the device list", [&] { return !bridge->bridgeAvailableDevices().empty(); })) return finish(false);
  for (const auto& device : bridge->bridgeAvailableDevices()) {
    timeline_.say("available device: {}", platform::json::write(device));
  }

  if (!connect(1) || !echo("hello, earbuds", firstPid)) return finish(false);

  timeline_.say("bridgeDisconnect(\"requested\", generation 1)");
  // Reset before the request, so the reason left over from an earlier step cannot satisfy the
  // wait.
  disconnected.reset();
  bridge->bridgeDisconnect("requested", 1);
  if (!waitFor("the disconnect", [&] { return disconnected.has_value(); })) return finish(false);
  timeline_.say("  isBridgeConnected {}", bridge->isBridgeConnected() ? "YES" : "NO");

  if (!connect(2)) return finish(false);
  timeline_.say("restartService (the relay in pid {} is killed and replaced)", firstPid);
  disconnected.reset();
  platform::runtime::send<void>(object, "restartService");
  // Both are needed: the disconnect callback and a log line naming a different pid.
  if (!waitFor("the restart", [&] { return disconnected.has_value() && log->lastStartedPid() != firstPid; })) {
    return finish(false);
  }
  const int secondPid = log->lastStartedPid();
  timeline_.say("  respawned: pid {} -> pid {}; the old one is {}", firstPid, secondPid,
                ::kill(firstPid, 0) == 0 ? "still there (wrong)" : "gone");
  timeline_.say("  isBridgeConnected {}, pending {}", bridge->isBridgeConnected() ? "YES" : "NO",
                bridge->bridgePendingTxCount());
  if (!connect(3) || !echo("back again", secondPid)) return finish(false);

  timeline_.say("the host lets go of the bridge; the relay ends with its connection");
  // Both references go, so the bridge object can be released and the relay can end with its
  // connection.
  bridge.reset();
  object.reset();
  // Done once kill with signal 0 fails for the second relay's pid.
  const bool ended = waitFor("the relay to end", [&] { return ::kill(secondPid, 0) != 0; });
  if (ended) timeline_.say("  pid {} has ended", secondPid);
  return finish(ended);
}
