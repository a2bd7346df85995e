#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/RunningApplication.h"

namespace earlink {

// Browsers and Electron applications build their Accessibility tree only when
// asked. This switches it on once per target process and tells the readers
// how long the target still needs before its tree can be trusted. Callable
// from any thread.
class AccessibilitySupport : public std::enable_shared_from_this<AccessibilitySupport> {
 public:
  static constexpr double kWarmUpSeconds = 0.8;

  // The one the system uses, made on first use and kept for the process.
  static const std::shared_ptr<AccessibilitySupport>& shared();
  static std::shared_ptr<AccessibilitySupport> make();

  bool needsAccessibilityEnabling(const platform::RunningApplication& application);
  // Seconds of warm-up still to wait; the first call for a process writes the
  // two enabling attributes and answers the whole warm-up.
  double enableAccessibility(int pid, const platform::ax::UIElement& applicationElement);
  // 0 when nothing is pending for the process.
  double accessibilityWarmUpRemaining(int pid);

  struct Key {
   private:
    Key() = default;
    friend class AccessibilitySupport;
  };
  explicit AccessibilitySupport(Key) {}

 private:
  void installTerminationObserverOnce();
  void forget(int pid);
  static double remaining(double enabledAt);

  std::once_flag observerOnce_;
  std::mutex accessibilityCacheLock_;
  // Uptime at which Accessibility was switched on, per process.
  std::map<int, double> accessibilityEnabledAt_;
  std::map<int, bool> electronAppByPID_;
};

}  // namespace earlink
