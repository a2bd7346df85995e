#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum ApplicationActivationOptions : unsigned {
  kApplicationActivateAllWindows = 1u << 0,
  kApplicationActivateIgnoringOtherApps = 1u << 1,
};

// A running application as the workspace sees it.
class RunningApplication {
 public:
  // This process.
  static std::shared_ptr<RunningApplication> current();
  static std::shared_ptr<RunningApplication> withProcessIdentifier(int pid);

  int processIdentifier() const { return pid_; }
  const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
  // A file URL ("file:///Applications/Editor.app/"), when the application has a bundle.
  const std::optional<std::string>& bundleURL() const { return bundleURL_; }
  const std::string& localizedName() const { return name_; }
  bool isTerminated() const { return terminated_.load(std::memory_order_acquire); }

  bool unhide();
  // Makes the application frontmost.
  bool activateWithOptions(unsigned options);

  // Simulation: made by the simulated workspace only.
  static std::shared_ptr<RunningApplication> make(int pid, std::optional<std::string> bundleIdentifier,
                                                  std::optional<std::string> bundleURL, std::string name);
  void markTerminated() { terminated_.store(true, std::memory_order_release); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class RunningApplication;
  };
  RunningApplication(Key, int pid, std::optional<std::string> bundleIdentifier,
                     std::optional<std::string> bundleURL, std::string name)
      : pid_(pid),
        bundleIdentifier_(std::move(bundleIdentifier)),
        bundleURL_(std::move(bundleURL)),
        name_(std::move(name)) {}

 private:
  const int pid_;
  const std::optional<std::string> bundleIdentifier_;
  const std::optional<std::string> bundleURL_;
  const std::string name_;
  std::atomic<bool> terminated_{false};
};

}  // namespace platform
