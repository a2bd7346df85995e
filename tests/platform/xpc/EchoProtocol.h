#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xpc/Connection.h"
#include "platform/xpc/Dispatcher.h"
#include "platform/xpc/Interface.h"
#include "platform/xpc/Listener.h"

// A small protocol pair for the XPC layer's own tests, and a service that
// speaks it: in this process (virtual time) and as a test executable.
namespace platform::xpc::testsupport {

inline constexpr const char* kEchoServiceName = "test.platform.xpc.echo";

// Client to service:
//   echo:reply:      (string)           reply (string)
//   note:            (uint64)
//   hold:reply:      (uint64)           reply (), kept until release:
//   release:         (uint64)           answers the held reply, twice
//   emit:count:      (string, uint64)   sends event: 1..count back
//   pidWithReply:    ()                 reply (int64 pid)
//   corruptPeer:     (string)           writes a broken frame to the client, or
//                                       ("vanish") lets go of it and stops, or
//                                       ("linger") outlives it
std::shared_ptr<const Interface> echoServiceInterface();
// Service to client:
//   event:           (uint64)
std::shared_ptr<const Interface> echoClientInterface();

// What a dispatcher saw, in order.
struct Received {
  std::string selector;
  plist::Value arguments;
  bool onConnectionQueue = false;
  bool operator==(const Received&) const = default;
};

class EchoService final : public Dispatcher {
 public:
  EchoService(std::shared_ptr<Connection> connection, std::shared_ptr<RemoteProxy> client)
      : connection_(std::move(connection)), client_(std::move(client)) {}

  void dispatch(const Invocation& invocation) override;
  std::vector<Received> received() const;
  // Runs for "corruptPeer:" (only the executable can reach its socket).
  std::function<void(const std::string& kind)> onCorrupt;

 private:
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<RemoteProxy> client_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::map<std::uint64_t, Reply> held_;
};

// Accepts the first connection only, as the relay service does.
class EchoListenerDelegate final : public ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(Listener& listener, const std::shared_ptr<Connection>& connection) override;

  std::shared_ptr<EchoService> service() const;
  std::shared_ptr<Connection> connection() const;
  int offered() const;
  bool calledOnMainThread() const;
  std::function<void()> onInvalidated;
  std::function<void(EchoService&)> configure;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<EchoService> service_;
  std::shared_ptr<Connection> connection_;
  int offered_ = 0;
  bool calledOnMainThread_ = false;
};

// Records what the client's exported object receives.
class RecordingDispatcher final : public Dispatcher {
 public:
  explicit RecordingDispatcher(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
  void dispatch(const Invocation& invocation) override;
  std::vector<Received> received() const;
  std::function<void()> onEvent;

 private:
  std::weak_ptr<Connection> connection_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

}  // namespace platform::xpc::testsupport
