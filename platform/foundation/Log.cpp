/*
 * Keeps one process-wide list of sinks and a standard-error switch, and sends each record to both.
 * write() copies the sink list under the mutex, then formats and delivers without holding it, so a
 * sink may log or change the sink list from inside write. Unified records print with subsystem,
 * category and level; other records print their text alone.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform::log {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::atomic<bool> toStandardError{true};
};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: threads may log during exit
  return *s;
}

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Default: return "default";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
  }
  // Reached only for a value outside the enum's named levels.
  return "default";
}

}  // namespace

void write(LogRecord record) {
  LogState& s = state();
  std::vector<std::shared_ptr<LogSink>> sinks;
  {
    std::lock_guard lock(s.mutex);
    sinks = s.sinks;
  }
  // A relaxed load: the switch orders nothing else, and a record racing a change may go either
  // way.
  if (s.toStandardError.load(std::memory_order_relaxed)) {
    std::string line = record.unified
                           ? fmt::format("[{}:{}] <{}> {}\n", record.subsystem, record.category, levelName(record.level), record.text)
                           : fmt::format("{}\n", record.text);
    // Each record goes out in one fwrite call, newline included.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  for (const auto& sink : sinks) sink->write(record);
}

void addSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(state().mutex);
  state().sinks.push_back(std::move(sink));
}

void removeSink(const std::shared_ptr<LogSink>& sink) {
  std::lock_guard lock(state().mutex);
  auto& sinks = state().sinks;
  // Removes every entry equal to this pointer, so a sink added twice is removed entirely.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

void setStandardErrorEnabled(bool enabled) { state().toStandardError = enabled; }

void flush() {
  // Flushes only the standard streams; sinks are not flushed here.
  std::fflush(stderr);
  std::fflush(stdout);
}

}  // namespace platform::log
