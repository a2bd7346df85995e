#pragma once

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

// Logging. Texts are formatted from fixed format strings; text that comes from
// outside (names, addresses, error descriptions) is only ever an argument.
namespace platform {

enum class LogLevel { Default, Info, Debug, Error, Fault };

struct LogRecord {
  bool unified = false;  // false: an nslog line; true: a unified-log entry
  std::string subsystem;
  std::string category;
  LogLevel level = LogLevel::Default;
  std::string text;
  bool operator==(const LogRecord&) const = default;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};

namespace log {
void write(LogRecord record);
void addSink(std::shared_ptr<LogSink> sink);
void removeSink(const std::shared_ptr<LogSink>& sink);
// Whether lines also go to standard error (on by default).
void setStandardErrorEnabled(bool enabled);
void flush();
}  // namespace log

template <typename... Args>
void nslog(fmt::format_string<Args...> format, Args&&... args) {
  log::write(LogRecord{false, {}, {}, LogLevel::Default, fmt::format(format, std::forward<Args>(args)...)});
}

class OSLog {
 public:
  OSLog(std::string subsystem, std::string category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  template <typename... Args>
  void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    log::write(LogRecord{true, subsystem_, category_, level, fmt::format(format, std::forward<Args>(args)...)});
  }

 private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace platform
