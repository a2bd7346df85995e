#include "platform/xpc/SocketLink.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/xpc/FrameDecoder.h"

namespace platform::xpc::detail {

struct SocketLink::State {
  int fd = -1;
  int wakeFd = -1;
  std::mutex mutex;
  std::deque<plist::Bytes> out;
  std::size_t outOffset = 0;
  bool started = false;
  bool closing = false;
  // The I/O thread has ended and closed both descriptors.
  bool finished = false;
  std::weak_ptr<LinkClient> client;
  std::uint64_t generation = 0;

  // With `mutex` held.
  void wake() const {
    if (finished) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }
};

std::shared_ptr<SocketLink> SocketLink::make(int fd, int peerProcessIdentifier) {
  auto state = std::make_shared<State>();
  state->fd = fd;
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_shared<SocketLink>(Key(), std::move(state), peerProcessIdentifier);
}

SocketLink::~SocketLink() { close(); }

void SocketLink::start(std::weak_ptr<LinkClient> client, std::uint64_t generation) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->closing) return;
    state_->started = true;
    state_->client = std::move(client);
    state_->generation = generation;
  }
  std::thread(run, state_).detach();
}

void SocketLink::send(plist::Bytes frame) {
  std::lock_guard lock(state_->mutex);
  if (state_->closing || state_->finished) return;
  state_->out.push_back(std::move(frame));
  state_->wake();
}

void SocketLink::close() {
  bool neverStarted;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closing) return;
    state_->closing = true;
    neverStarted = !state_->started;
    if (!neverStarted) state_->wake();
  }
  if (neverStarted) {
    ::close(state_->fd);
    ::close(state_->wakeFd);
  }
}

void SocketLink::run(std::shared_ptr<State> state) {
  FrameDecoder decoder;
  std::uint8_t buffer[64 * 1024];
  bool readOpen = true;
  bool writeOpen = true;
  // How long a closing link keeps trying to hand over what it still has.
  constexpr int kCloseFlushMillis = 2000;

  auto report = [&](LinkClient::CloseReason reason) {
    std::shared_ptr<LinkClient> client;
    std::uint64_t generation;
    {
      std::lock_guard lock(state->mutex);
      if (state->closing) return;
      client = state->client.lock();
      generation = state->generation;
    }
    if (client) client->linkDidClose(generation, reason);
  };

  for (;;) {
    bool wantWrite;
    bool closing;
    {
      std::lock_guard lock(state->mutex);
      closing = state->closing;
      if (!writeOpen) state->out.clear();
      wantWrite = !state->out.empty();
    }
    if (closing && !wantWrite) break;
    if (!readOpen && !closing) {
      // The peer is gone and said so; nothing more will come.
      break;
    }

    pollfd fds[2] = {{state->fd, static_cast<short>((readOpen && !closing ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
                     {state->wakeFd, POLLIN, 0}};
    int ready = ::poll(fds, 2, closing ? kCloseFlushMillis : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      report(LinkClient::CloseReason::EndOfStream);
      break;
    }
    if (ready == 0) break;  // closing and the peer takes nothing: give up
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(state->wakeFd, &count, sizeof count);
    }

    // Read before writing, so that whatever the peer sent before it went away
    // is delivered ahead of the end.
    if (readOpen && !closing && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(state->fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        decoder.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        plist::Value value;
        for (;;) {
          FrameDecoder::Status status = decoder.next(value);
          if (status == FrameDecoder::Status::NeedMore) break;
          if (status == FrameDecoder::Status::Malformed) {
            report(LinkClient::CloseReason::Malformed);
            readOpen = false;
            writeOpen = false;
            break;
          }
          std::shared_ptr<LinkClient> client;
          std::uint64_t generation;
          {
            std::lock_guard lock(state->mutex);
            if (!state->closing) client = state->client.lock();
            generation = state->generation;
          }
          if (client) client->linkDidReceive(generation, std::move(value));
        }
        if (!readOpen) break;
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        readOpen = false;
        report(LinkClient::CloseReason::EndOfStream);
        continue;
      }
    }

    if (writeOpen && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      std::unique_lock lock(state->mutex);
      while (!state->out.empty()) {
        const plist::Bytes& frame = state->out.front();
        ssize_t n = ::send(state->fd, frame.data() + state->outOffset, frame.size() - state->outOffset,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
          // The peer is gone; keep reading what it sent before.
          writeOpen = false;
          state->out.clear();
          state->outOffset = 0;
          break;
        }
        state->outOffset += static_cast<std::size_t>(n);
        if (state->outOffset == frame.size()) {
          state->out.pop_front();
          state->outOffset = 0;
        }
      }
    }
  }
  std::lock_guard lock(state->mutex);
  state->finished = true;
  state->out.clear();
  ::shutdown(state->fd, SHUT_RDWR);
  ::close(state->fd);
  ::close(state->wakeFd);
}

}  // namespace platform::xpc::detail
