#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"

namespace platform::testing {

// One per test. The test's thread is the main thread; time is virtual and
// starts at an uptime of 1000 s. Nothing moves time but this object.
class Environment {
 public:
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Runs the main run loop's ready work and waits until every thread, run loop
  // and queue has nothing ready; repeats until a whole pass finds nothing.
  void runUntilIdle();
  // Runs until idle, then moves time to the earliest pending deadline within
  // `seconds`, again and again until `seconds` is used up. Work due at the
  // same instant runs in posting order.
  void fastForwardBy(double seconds);
  // Steps the wall clock only (forwards or backwards).
  void advanceWallClock(double seconds);
  double now() const;
};

// While it lives, platform threads that start wait before running their body,
// so a test can act "before the thread has run" without a race.
class HoldNewThreads {
 public:
  HoldNewThreads();
  ~HoldNewThreads() { release(); }
  void release();

 private:
  bool held_ = true;
};

// Collects every log line written while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogRecord> records() const;
  // The texts of the records, nslog lines and unified entries alike.
  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

// Records exits, kills and activities instead of performing them.
class ProcessRecorder {
 public:
  ProcessRecorder();
  ~ProcessRecorder();
  std::vector<int> exits() const;
  struct Kill {
    int pid;
    int signal;
    bool operator==(const Kill&) const = default;
  };
  std::vector<Kill> kills() const;
  std::vector<std::string> activities() const;
  // What the next kills return (0 by default).
  void setKillResult(int result);

 private:
  class Observer;
  std::shared_ptr<Observer> observer_;
};

}  // namespace platform::testing
