#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/xpc/Link.h"

namespace platform::xpc {
class Listener;
}

// Control of in-process XPC services for tests: a connection by the name of
// an installed service reaches a listener inside this process instead of a
// launched executable, with the same delivery rules and the same frames.
namespace platform::sim {

class XPCServices {
 public:
  // Plays the service process's entry for one fresh instance: set the
  // listener's delegate and resume it. Runs when a connection needs the
  // service and no instance is running, on that connection's queue.
  using Launch = std::function<void(const std::shared_ptr<xpc::Listener>& listener)>;

  static void install(std::string serviceName, Launch launch);
  static void uninstall(const std::string& serviceName);
  // Uninstalls everything (a test's end).
  static void reset();

  // The running instance's process identifier (a made-up number no real
  // process has), 0 when none runs.
  static int runningProcessIdentifier(const std::string& serviceName);
  static std::size_t launchCount(const std::string& serviceName);
  // Ends the running instance as if the process had died: every client
  // connected to it is interrupted, and the next connection launches anew.
  static void terminate(const std::string& serviceName);

  // For the connector: a link to the installed service, or nullopt when no
  // service of that name is installed.
  static std::optional<std::shared_ptr<xpc::detail::Link>> connect(const std::string& serviceName);
};

}  // namespace platform::sim
