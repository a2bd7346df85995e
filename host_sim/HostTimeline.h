#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

// The host simulator's printed timeline: one line per step, stamped with the
// seconds since the run began.
class HostTimeline {
 public:
  HostTimeline();

  template <typename... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    line(fmt::format(format, std::forward<Args>(args)...));
  }
  void section(const std::string& title);

 private:
  void line(const std::string& text);
  double start_;
};
