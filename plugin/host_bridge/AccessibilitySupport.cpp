/*
 * Decides which applications need their Accessibility tree switched on, switches it on once per
 * process, and reports how much of the warm-up is left. Browsers are recognized by a bundle
 * identifier prefix. Other applications are recognized by an Electron framework inside their
 * bundle, and that answer is cached per process ID. Both per-process maps share one mutex. A
 * workspace termination observer, installed lazily by the first public call, erases a process's
 * entries. It holds only a weak pointer, so it does nothing once the instance is gone.
 */
#include "plugin/host_bridge/AccessibilitySupport.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace earlink {

namespace {

// Matched as plain prefixes of the bundle identifier, so any identifier beginning with one of
// these counts as a browser.
constexpr std::array<std::string_view, 8> kBrowserPrefixes = {
    "com.google.Chrome", "org.chromium",      "com.microsoft.edgemac", "com.brave.Browser",
    "com.vivaldi",       "com.operasoftware", "company.thebrowser",    "org.mozilla",
};
// Relative to the bundle directory; its presence alone marks an application as Electron-based.
constexpr std::string_view kElectronMarker = "Contents/Frameworks/Electron Framework.framework";

// The value of one hex digit in either case, or -1 for any other character, which the decoder
// below treats as not part of an escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file system path of a file URL, percent escapes decoded; none for other URLs.
std::optional<std::string> pathOfFileURL(const std::string& url) {
  constexpr std::string_view scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  std::string_view rest(url);
  rest.remove_prefix(scheme.size());
  if (rest.empty() || rest.front() != '/') {
    // Only the local host has files for us.
    if (rest.compare(0, 10, "localhost/") != 0) return std::nullopt;
    rest.remove_prefix(9);
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A '%' that is not followed by two hex digits is copied as it stands. Example: "/My%20App"
    // gives "/My App".
    if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

bool hasElectronFramework(const platform::RunningApplication& application) {
  const auto& url = application.bundleURL();
  if (!url) return false;
  auto path = pathOfFileURL(*url);
  if (!path) return false;
  std::error_code error;
  // The error_code overload keeps a permission or I/O error from throwing; such an error reads as
  // not Electron.
  return std::filesystem::exists(std::filesystem::path(*path) / kElectronMarker, error);
}

}  // namespace

const std::shared_ptr<AccessibilitySupport>& AccessibilitySupport::shared() {
  // A function-local static, so its construction is thread-safe by the language and it lives until
  // exit.
  static const std::shared_ptr<AccessibilitySupport> support = make();
  return support;
}

std::shared_ptr<AccessibilitySupport> AccessibilitySupport::make() {
  // Key's constructor is private, so instances come only from here, owned by a shared_ptr, which
  // weak_from_this needs.
  return std::make_shared<AccessibilitySupport>(Key());
}

void AccessibilitySupport::installTerminationObserverOnce() {
  std::call_once(observerOnce_, [this] {
    std::weak_ptr<AccessibilitySupport> weak = weak_from_this();
    // The observer is added on the main queue. The weak pointer is checked there first, so a
    // destroyed instance installs nothing.
    platform::Queue::main()->async([weak] {
      if (!weak.lock()) return;
      auto& workspace = platform::Workspace::shared();
      workspace.notificationCenter().addObserver(
          platform::kWorkspaceDidTerminateApplicationNotification, nullptr, nullptr,
          [weak](const platform::Notification& notification) {
            auto self = weak.lock();
            if (!self) return;
            auto application = platform::Workspace::shared().applicationOf(notification);
            // Only the terminated process's entries go, so a later process given the same ID is
            // probed and enabled afresh.
            if (application) self->forget(application->processIdentifier());
          });
    });
  });
}

void AccessibilitySupport::forget(int pid) {
  std::lock_guard lock(accessibilityCacheLock_);
  accessibilityEnabledAt_.erase(pid);
  electronAppByPID_.erase(pid);
}

bool AccessibilitySupport::needsAccessibilityEnabling(const platform::RunningApplication& application) {
  installTerminationObserverOnce();
  const std::string bundleID = application.bundleIdentifier().value_or("");
  // Browsers are answered before the cache is consulted, so they never enter electronAppByPID_.
  for (std::string_view prefix : kBrowserPrefixes) {
    if (bundleID.compare(0, prefix.size(), prefix) == 0) return true;
  }
  const int pid = application.processIdentifier();
  {
    std::lock_guard lock(accessibilityCacheLock_);
    if (auto it = electronAppByPID_.find(pid); it != electronAppByPID_.end()) return it->second;
  }
  // The filesystem probe runs outside the lock. Two threads racing on a new PID may both probe,
  // and the later store wins.
  const bool electron = hasElectronFramework(application);
  std::lock_guard lock(accessibilityCacheLock_);
  electronAppByPID_[pid] = electron;
  return electron;
}

double AccessibilitySupport::remaining(double enabledAt) {
  // Uptime, not the wall clock: a clock step must neither stretch nor skip
  // the wait, and the answer stays within the warm-up.
  return std::clamp(kWarmUpSeconds - (platform::uptime() - enabledAt), 0.0, kWarmUpSeconds);
}

double AccessibilitySupport::enableAccessibility(int pid, const platform::ax::UIElement& applicationElement) {
  installTerminationObserverOnce();
  std::optional<double> enabledAt;
  {
    std::lock_guard lock(accessibilityCacheLock_);
    if (auto it = accessibilityEnabledAt_.find(pid); it != accessibilityEnabledAt_.end()) {
      enabledAt = it->second;
    } else {
      // The uptime is recorded under the lock before the attributes are written. Concurrent first
      // calls for one PID therefore write them only once, and later calls only read the time.
      accessibilityEnabledAt_[pid] = platform::uptime();
    }
  }
  if (enabledAt) return remaining(*enabledAt);
  applicationElement.setAttributeValue("AXEnhancedUserInterface", platform::ax::Value(true));
  applicationElement.setAttributeValue("AXManualAccessibility", platform::ax::Value(true));
  return kWarmUpSeconds;
}

double AccessibilitySupport::accessibilityWarmUpRemaining(int pid) {
  installTerminationObserverOnce();
  std::lock_guard lock(accessibilityCacheLock_);
  auto it = accessibilityEnabledAt_.find(pid);
  // An unknown PID, never enabled or already forgotten at termination, has nothing left to wait
  // for.
  return it == accessibilityEnabledAt_.end() ? 0.0 : remaining(it->second);
}

}  // namespace earlink
