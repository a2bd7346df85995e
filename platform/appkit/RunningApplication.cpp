/*
 * Forwards application lookups and activation requests to the simulated workspace world, which
 * holds the records. Both activation calls return false for a terminated application before
 * reaching the world.
 */
#include "platform/appkit/RunningApplication.h"

#include <string>

#include "platform/appkit/sim/AppKitWorld.h"

namespace platform {

std::shared_ptr<RunningApplication> RunningApplication::make(int pid, std::optional<std::string> bundleIdentifier,
                                                             std::optional<std::string> bundleURL, std::string name) {
  // Key() can be named here only because make is a member, so this factory is the one place
  // records are built.
  return std::make_shared<RunningApplication>(Key(), pid, std::move(bundleIdentifier), std::move(bundleURL),
                                              std::move(name));
}

std::shared_ptr<RunningApplication> RunningApplication::current() { return sim::AppKitWorld::shared().currentApplication(); }

std::shared_ptr<RunningApplication> RunningApplication::withProcessIdentifier(int pid) {
  return sim::AppKitWorld::shared().application(pid);
}

bool RunningApplication::unhide() {
  if (isTerminated()) return false;
  // unhide passes false as the flag and activateWithOptions passes true; the result is whatever
  // recordActivation reports.
  return sim::AppKitWorld::shared().recordActivation(pid_, "unhide", false);
}

bool RunningApplication::activateWithOptions(unsigned options) {
  if (isTerminated()) return false;
  // The options appear in the label as a decimal number, e.g. all-windows plus ignoring-other-apps
  // gives "activateWithOptions:3".
  return sim::AppKitWorld::shared().recordActivation(pid_, "activateWithOptions:" + std::to_string(options), true);
}

}  // namespace platform
