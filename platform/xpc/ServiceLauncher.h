#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/xpc/ServiceConnector.h"

namespace platform::xpc::detail {

// Starts service executables and hands them connections, in the client
// process. A service is started on its first connection with a socketpair as
// its bootstrap channel (nothing named on disk, so no other process can reach
// it); every connection is a fresh socketpair whose far end travels over the
// bootstrap channel, so the running service itself decides whether to take a
// second client.
class ServiceLauncher {
 public:
  static constexpr const char* kBootstrapVariable = "PLATFORM_XPC_BOOTSTRAP_FD";
  static constexpr const char* kServiceNameVariable = "PLATFORM_XPC_SERVICE_NAME";
  static constexpr int kBootstrapDescriptor = 3;

  static ServiceLauncher& shared();

  // Sends `fd` over the bootstrap channel `channel` (one byte with the
  // descriptor attached); false when the service end is gone.
  static bool sendDescriptor(int channel, int fd);

  ServiceConnectResult connect(const std::string& serviceName);

 private:
  struct Instance {
    int pid = 0;
    int bootstrapFd = -1;
    bool running = true;
  };

  ServiceConnectResult launchLocked(const std::string& serviceName, const std::string& path);
  // Passes a new connection to a running instance; nullptr when it is gone.
  std::shared_ptr<Link> passConnectionLocked(Instance& instance);
  void reap(std::shared_ptr<Instance> instance);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Instance>> instances_;
};

}  // namespace platform::xpc::detail
