#pragma once

#include <memory>

#include "platform/xpc/Link.h"

namespace platform::xpc::detail {

// A link over a connected Unix stream socket. One I/O thread per link reads
// frames (with the size limit) and writes what send() queued, so neither a
// sender nor the connection's queue ever blocks on the socket.
//
// The I/O thread is a plain std::thread, not a platform::Thread: it blocks in
// poll() on the socket, which virtual time cannot see, so as a platform
// thread it would keep the test environment from ever finding the world
// idle. It runs no work of its own: it only hands decoded messages to the
// connection, which queues them on its platform queue. This link is used
// only between real processes, on the real clock.
class SocketLink final : public Link {
 public:
  // Construction stays with the class's own factory; the key lets it use make_shared.
  class Key {
    Key() = default;
    friend class SocketLink;
  };

  // Takes ownership of `fd`.
  static std::shared_ptr<SocketLink> make(int fd, int peerProcessIdentifier);
  ~SocketLink() override;

  void start(std::weak_ptr<LinkClient> client, std::uint64_t generation) override;
  void send(plist::Bytes frame) override;
  void close() override;
  int peerProcessIdentifier() const override { return peerPid_; }

 private:
  struct State;

 public:
  SocketLink(Key, std::shared_ptr<State> state, int peerPid) : state_(std::move(state)), peerPid_(peerPid) {}

 private:
  static void run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  int peerPid_;
};

}  // namespace platform::xpc::detail
