#pragma once

#include <cstdint>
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
//
// A hand-over counts only once the service has acknowledged it on the
// bootstrap channel. A service that was killed can still look alive for a
// moment (its channel open, not yet reaped); a connection passed to it then
// would be lost with it. When the channel closes before the acknowledgement,
// the instance is gone and the connection goes to a fresh launch instead:
// nothing sent on it can have been acted on.
class ServiceLauncher {
 public:
  static constexpr const char* kBootstrapVariable = "PLATFORM_XPC_BOOTSTRAP_FD";
  static constexpr const char* kServiceNameVariable = "PLATFORM_XPC_SERVICE_NAME";
  static constexpr int kBootstrapDescriptor = 3;
  // How long a hand-over may wait for the service's acknowledgement; a
  // service that takes longer is treated as gone.
  static constexpr double kAcknowledgementBound = 30.0;

  static ServiceLauncher& shared();

  // Sends `fd` over the bootstrap channel `channel` (the 8-byte `token` with
  // the descriptor attached); false when the service end is gone. The
  // service answers with the same token once it holds the descriptor.
  static bool sendDescriptor(int channel, int fd, std::uint64_t token = 0);
  // Waits up to `timeoutSeconds` for the service's acknowledgement of
  // `token`; false when the channel closed or nothing came in time.
  static bool awaitAcknowledgement(int channel, std::uint64_t token, double timeoutSeconds);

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
  std::uint64_t nextToken_ = 1;
};

}  // namespace platform::xpc::detail
