/*
 * Gives a process-wide workspace whose queries and app launches go to the shared simulated
 * application world. Only notification decoding and URL-scheme filtering happen here.
 */
#include "platform/appkit/Workspace.h"

#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/Plist.h"

namespace platform {

Workspace& Workspace::shared() {
  // Allocated once and never freed, so the reference stays valid for the life of the process.
  static Workspace* workspace = new Workspace;
  return *workspace;
}

std::shared_ptr<RunningApplication> Workspace::frontmostApplication() const {
  return sim::AppKitWorld::shared().frontmost();
}

std::vector<std::shared_ptr<RunningApplication>> Workspace::runningApplications() const {
  return sim::AppKitWorld::shared().runningApplications();
}

std::shared_ptr<RunningApplication> Workspace::applicationOf(const Notification& notification) const {
  // The application is named by the process id stored in userInfo. A missing or non-integer entry
  // gives null.
  auto pid = plist::getInt64(notification.userInfo, kWorkspaceApplicationKey);
  if (!pid) return nullptr;
  return sim::AppKitWorld::shared().application(static_cast<int>(*pid));
}

void Workspace::openApplicationAtURL(const std::string& applicationURL,
                                     const WorkspaceOpenConfiguration& configuration, OpenCompletion completion) {
  sim::AppKitWorld::shared().open(applicationURL, configuration, std::move(completion));
}

std::optional<std::string> Workspace::URLForApplicationToOpenURL(const std::string& url) const {
  // rfind from position 0 is a case-sensitive prefix test, so only URLs starting with "mailto:"
  // get a handler. Any other URL gives none.
  if (url.rfind("mailto:", 0) != 0) return std::nullopt;
  return sim::AppKitWorld::shared().mailHandler();
}

bool Workspace::accessibilityDisplayShouldReduceMotion() const { return sim::AppKitWorld::shared().reduceMotion(); }

}  // namespace platform
