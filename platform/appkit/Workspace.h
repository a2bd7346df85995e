#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

inline constexpr const char* kWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
inline constexpr const char* kWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
// Posted on the default centre when this application becomes active.
inline constexpr const char* kApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
// The key of the user information that names the application (by process
// identifier); Workspace::applicationOf turns it back into the object.
inline constexpr const char* kWorkspaceApplicationKey = "NSWorkspaceApplicationKey";
// Posted on the workspace centre when an accessibility display option such as
// Reduce Motion changes.
inline constexpr const char* kWorkspaceAccessibilityDisplayOptionsDidChangeNotification =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";
// Posted on the workspace centre: the user switched Spaces; some application
// (any, this one included) became active, was hidden or shown again, named
// by kWorkspaceApplicationKey.
inline constexpr const char* kWorkspaceActiveSpaceDidChangeNotification = "NSWorkspaceActiveSpaceDidChangeNotification";
inline constexpr const char* kWorkspaceDidActivateApplicationNotification =
    "NSWorkspaceDidActivateApplicationNotification";
inline constexpr const char* kWorkspaceDidHideApplicationNotification = "NSWorkspaceDidHideApplicationNotification";
inline constexpr const char* kWorkspaceDidUnhideApplicationNotification =
    "NSWorkspaceDidUnhideApplicationNotification";
// Posted on the workspace centre as the displays sleep and wake and as the
// user's session is switched away from and back to.
inline constexpr const char* kWorkspaceScreensDidSleepNotification = "NSWorkspaceScreensDidSleepNotification";
inline constexpr const char* kWorkspaceScreensDidWakeNotification = "NSWorkspaceScreensDidWakeNotification";
inline constexpr const char* kWorkspaceSessionDidResignActiveNotification =
    "NSWorkspaceSessionDidResignActiveNotification";
inline constexpr const char* kWorkspaceSessionDidBecomeActiveNotification =
    "NSWorkspaceSessionDidBecomeActiveNotification";

struct WorkspaceOpenConfiguration {
  bool activates = true;
  bool addsToRecentItems = true;
  bool operator==(const WorkspaceOpenConfiguration&) const = default;
};

class Workspace {
 public:
  static Workspace& shared();

  NotificationCenter& notificationCenter() { return NotificationCenter::workspaceCenter(); }
  std::shared_ptr<RunningApplication> frontmostApplication() const;
  std::vector<std::shared_ptr<RunningApplication>> runningApplications() const;
  // The application a workspace notification is about, or nullptr.
  std::shared_ptr<RunningApplication> applicationOf(const Notification& notification) const;

  // The completion runs on the workspace's own thread with the opened
  // application, or with nullptr and an error description.
  using OpenCompletion =
      std::function<void(std::shared_ptr<RunningApplication>, std::optional<std::string> errorDescription)>;
  void openApplicationAtURL(const std::string& applicationURL, const WorkspaceOpenConfiguration& configuration,
                            OpenCompletion completion);
  // The URL of the application that would open `url` ("mailto:"), if any.
  std::optional<std::string> URLForApplicationToOpenURL(const std::string& url) const;

  // The user's Reduce Motion setting.
  bool accessibilityDisplayShouldReduceMotion() const;

 private:
  Workspace() = default;
};

}  // namespace platform
