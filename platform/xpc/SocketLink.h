#pragma once

#include <memory>

#include "platform/xpc/Link.h"

namespace platform::xpc::detail {

// A link over a connected Unix stream socket. A frame is written at once from
// the sender's thread (under the link's lock, never blocking); only what the
// socket does not take at once goes to a writer thread, started the first
// time that happens. A reader thread blocks in recv() on the socket, decodes
// into one buffer it keeps, and hands each message to the connection, which
// may run it right there as its queue.
//
// Both threads are plain std::threads, not platform::Threads: they block on
// the socket, which virtual time cannot see, so as platform threads they would
// keep the test environment from ever finding the world idle. This link is
// used only between real processes, on the real clock.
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
  void send(std::span<const std::uint8_t> frame) override;
  void close() override;
  int peerProcessIdentifier() const override { return peerPid_; }
  bool isBetweenProcesses() const override { return true; }
  // Neither closed on this side nor ended by the peer.
  bool isOpen() const;

 private:
  struct State;

 public:
  SocketLink(Key, std::shared_ptr<State> state, int peerPid) : state_(std::move(state)), peerPid_(peerPid) {}

 private:
  static void readerMain(std::shared_ptr<State> state);
  static void writerMain(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  int peerPid_;
};

}  // namespace platform::xpc::detail
