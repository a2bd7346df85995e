#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Process services behind a seam: tests install an observer so that an exit or
// a signal is recorded instead of ending the test process.
namespace platform::process {

int getpid();

// Flushes the logs and ends the process without running static destructors
// (other threads may still be running). With an observer installed the call is
// recorded and returns.
void exit(int status);

// Sends a signal; returns 0 or the errno value of the failure (ESRCH for a
// process that is gone).
int kill(int pid, int signal);

class Activity {
 public:
  Activity(std::uint64_t options, std::string reason) : options_(options), reason_(std::move(reason)) {}
  std::uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }

 private:
  std::uint64_t options_;
  std::string reason_;
};

// A process activity lasts as long as the returned object.
std::shared_ptr<Activity> beginActivity(std::uint64_t options, std::string reason);

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void didExit(int status) = 0;
  // Returns what kill() returns.
  virtual int didKill(int pid, int signal) = 0;
  virtual void didBeginActivity(const Activity&) {}
};

// nullptr restores the real behaviour.
void setObserver(std::shared_ptr<Observer> observer);

}  // namespace platform::process
