#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xpc/ServiceConnector.h"
#include "platform/xpc/SocketLink.h"

namespace platform::xpc::detail {

// Starts service executables and hands them connections, in the client
// process. A service is started on its first connection with a socketpair as
// its bootstrap channel (nothing named on disk, so no other process can reach
// it); every connection is a fresh socketpair whose far end travels over the
// bootstrap channel, so the running service itself decides whether to take a
// second client.
//
// A hand-over counts only once the service's listener has given its verdict
// on the bootstrap channel. A service that was killed can still look alive
// for a moment (its channel open, not yet reaped); a connection passed to it
// then would be lost with it. When the channel closes before the verdict, the
// instance is gone and the connection goes to a fresh launch instead: nothing
// sent on it can have been acted on. A service that refuses the connection
// while it serves none of this process's other connections is on its way out
// (it served a client that has gone, and ends with it): it gets no further
// connection, and this one goes to a fresh launch too. A refusal while it
// still serves one of them reaches the client.
class ServiceLauncher {
 public:
  static constexpr const char* kBootstrapVariable = "PLATFORM_XPC_BOOTSTRAP_FD";
  static constexpr const char* kServiceNameVariable = "PLATFORM_XPC_SERVICE_NAME";
  static constexpr int kBootstrapDescriptor = 3;
  // How long a hand-over may wait for the service's acknowledgement; a
  // service that takes longer is treated as gone.
  static constexpr double kAcknowledgementBound = 30.0;

  // The service's answer to a hand-over, on the bootstrap channel.
  struct Acknowledgement {
    std::uint64_t token = 0;
    // 1 when its listener took the connection, 0 when it refused it.
    std::uint64_t accepted = 0;
  };

  static ServiceLauncher& shared();

  // Sends `fd` over the bootstrap channel `channel` (the 8-byte `token` with
  // the descriptor attached); false when the service end is gone. The
  // service answers with an Acknowledgement of the same token once its
  // listener has decided.
  static bool sendDescriptor(int channel, int fd, std::uint64_t token = 0);
  // Waits up to `timeoutSeconds` for the service's verdict on `token`:
  // whether it accepted; nullopt when the channel closed or nothing came in
  // time.
  static std::optional<bool> awaitAcknowledgement(int channel, std::uint64_t token, double timeoutSeconds);

  ServiceConnectResult connect(const std::string& serviceName);

 private:
  struct Instance {
    int pid = 0;
    int bootstrapFd = -1;
    bool running = true;
    // The connections it accepted from this process.
    std::vector<std::weak_ptr<SocketLink>> links;
  };
  struct HandOver {
    // Null when the instance is gone.
    std::shared_ptr<SocketLink> link;
    bool accepted = false;
  };

  ServiceConnectResult launchLocked(const std::string& serviceName, const std::string& path);
  HandOver passConnectionLocked(Instance& instance);
  // Whether any connection it accepted from this process is still open.
  static bool servesThisProcessLocked(Instance& instance);
  // No further connection goes to it; its channel closes, so it also ends
  // once it serves nobody.
  static void retireLocked(Instance& instance);
  void reap(std::shared_ptr<Instance> instance);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Instance>> instances_;
  std::uint64_t nextToken_ = 1;
};

}  // namespace platform::xpc::detail
