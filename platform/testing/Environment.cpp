/*
 * Drives a test's virtual time and main run loop, and captures logs and process actions.
 * Environment clears leftover main-loop work and resets the clock on construction. It drains
 * everything on destruction. runUntilIdle repeats passes until nothing ran and the clock saw no
 * activity. fastForwardBy steps time from deadline to deadline, interleaving main-loop timers with
 * thread deadlines, and ends exactly at the target. LogCapture and ProcessRecorder install a sink
 * or an observer for their lifetime and read the recorded values under a mutex.
 */
#include "platform/testing/Environment.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/VirtualClock.h"

namespace platform::testing {

using detail::VirtualClock;

Environment::Environment() {
  VirtualClock& clock = detail::installVirtualClock();
  // Work left on the main loop by an earlier test is discarded before the clock is reset.
  RunLoop::main()->discardAll();
  clock.reset();
}

Environment::~Environment() {
  // Pending work is drained before discarding, so work posted during the test still runs.
  runUntilIdle();
  RunLoop::main()->discardAll();
}

double Environment::now() const { return uptime(); }

void Environment::runUntilIdle() {
  VirtualClock& clock = detail::installVirtualClock();
  auto mainLoop = RunLoop::main();
  for (;;) {
    std::uint64_t before = clock.activity();
    bool ran = mainLoop->runReadyWork(RunLoopMode::Default);
    clock.waitForIdleThreads();
    // Stops only when this pass ran nothing, nothing is ready now, and the clock's activity
    // counter did not change while threads were waited on.
    if (!ran && !mainLoop->hasReadyWork(RunLoopMode::Default) && clock.activity() == before) return;
  }
}

void Environment::fastForwardBy(double seconds) {
  VirtualClock& clock = detail::installVirtualClock();
  auto mainLoop = RunLoop::main();
  // A negative duration is clamped to zero, so time never moves backwards here.
  const double target = clock.uptime() + std::max(seconds, 0.0);
  for (;;) {
    runUntilIdle();
    std::optional<VirtualClock::Deadline> next = clock.nextThreadDeadline();
    double fire;
    std::uint64_t sequence;
    bool mainIsNext = false;
    if (mainLoop->nextTimer(RunLoopMode::Default, fire, sequence)) {
      VirtualClock::Deadline mainDeadline{fire, sequence};
      // The main loop's timer is chosen only when its deadline compares strictly earlier than the
      // next thread deadline.
      if (!next || mainDeadline < *next) {
        next = mainDeadline;
        mainIsNext = true;
      }
    }
    // For example, at 1000 s, fastForwardBy(5) with one timer at 1002 advances to 1002, runs it,
    // finds nothing due by 1005 and leaves the loop.
    if (!next || next->time > target) break;
    if (mainIsNext) {
      clock.releaseUpTo(*next);
    } else {
      clock.advanceTo(*next);
    }
  }
  // The clock lands exactly on the target even when no deadline fell there, then a last drain runs
  // what that made ready.
  clock.setNow(target);
  runUntilIdle();
}

void Environment::advanceWallClock(double seconds) { detail::installVirtualClock().advanceWallClock(seconds); }

// ---------------------------------------------------------------------------

HoldNewThreads::HoldNewThreads() { Thread::setHoldingNewThreads(true); }

void HoldNewThreads::release() {
  // held_ makes release idempotent, so the destructor's call after an explicit release() changes
  // nothing.
  if (!held_) return;
  held_ = false;
  Thread::setHoldingNewThreads(false);
}

// ---------------------------------------------------------------------------

class LogCapture::Sink final : public LogSink {
 public:
  void write(const LogRecord& record) override {
    std::lock_guard lock(mutex);
    // Writes are locked because records() copies the vector under the same mutex.
    records.push_back(record);
  }
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { log::addSink(sink_); }
LogCapture::~LogCapture() { log::removeSink(sink_); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->records;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  for (const auto& r : records()) out.push_back(r.text);
  return out;
}

bool LogCapture::contains(const std::string& text) const {
  auto all = lines();
  // A match is any record whose text contains `text` as a substring.
  return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// ---------------------------------------------------------------------------

class ProcessRecorder::Observer final : public process::Observer {
 public:
  void didExit(int status) override {
    std::lock_guard lock(mutex);
    exits.push_back(status);
  }
  int didKill(int pid, int signal) override {
    std::lock_guard lock(mutex);
    kills.push_back({pid, signal});
    // The configured result is returned instead of performing the kill.
    return killResult;
  }
  void didBeginActivity(const process::Activity& activity) override {
    std::lock_guard lock(mutex);
    activities.push_back(activity.reason());
  }
  mutable std::mutex mutex;
  std::vector<int> exits;
  std::vector<Kill> kills;
  std::vector<std::string> activities;
  int killResult = 0;
};

ProcessRecorder::ProcessRecorder() : observer_(std::make_shared<Observer>()) { process::setObserver(observer_); }
// Clearing the observer ends recording when the recorder dies.
ProcessRecorder::~ProcessRecorder() { process::setObserver(nullptr); }

std::vector<int> ProcessRecorder::exits() const {
  std::lock_guard lock(observer_->mutex);
  return observer_->exits;
}

std::vector<ProcessRecorder::Kill> ProcessRecorder::kills() const {
  std::lock_guard lock(observer_->mutex);
  return observer_->kills;
}

std::vector<std::string> ProcessRecorder::activities() const {
  std::lock_guard lock(observer_->mutex);
  return observer_->activities;
}

void ProcessRecorder::setKillResult(int result) {
  std::lock_guard lock(observer_->mutex);
  observer_->killResult = result;
}

}  // namespace platform::testing
