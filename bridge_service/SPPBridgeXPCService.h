#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::xpc {
class Listener;
}

namespace earlink::bridge {

// The relay program's entry and its single-client listener. The process
// serves exactly one client connection, hands it an SPPBridgeXPCHost, and
// ends when that connection ends, so that every client connection gets a
// fresh process and a fresh Bluetooth state; the client recovers from a
// stuck service by dropping its connection or killing the process.
class SPPBridgeXPCService final {
 public:
  // A user-initiated activity that still allows idle system sleep.
  static constexpr std::uint64_t kActivityOptions = 0x00EFFFFF;
  static constexpr std::string_view kActivityReason = "Bluetooth bridge";
  // The exit status of a process that no launcher started.
  static constexpr int kExitNoLauncher = 78;

  SPPBridgeXPCService() = delete;

  // Begins the process activity (kept for the life of the process), serves
  // the process's own listener and runs the main run loop; should the loop
  // ever return, the process exits with status 0. A process without a
  // launcher channel exits at once with kExitNoLauncher.
  static void main();

  // Sets a new listener delegate on `listener` and resumes it: the first
  // connection gets the host, every later one is refused for the rest of the
  // process's life. main() does this for the service listener; an in-process
  // service plays the same part with a listener of its own.
  static void serve(const std::shared_ptr<platform::xpc::Listener>& listener);

 private:
  class ListenerDelegate;
};

}  // namespace earlink::bridge
