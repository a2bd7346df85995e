#include "platform/xpc/SocketLink.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/xpc/FrameDecoder.h"

namespace platform::xpc::detail {
namespace {

// How long a closing link keeps trying to hand over what it still has.
constexpr auto kCloseFlush = std::chrono::seconds(2);
// What the reader asks the socket for at least, per call.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

struct SocketLink::State {
  int fd = -1;
  std::mutex mutex;
  // The writer waits here for output or for the close.
  std::condition_variable writerWake;
  // What the socket did not take at once, in order; the first frame from
  // `outOffset` on.
  std::deque<plist::Bytes> out;
  std::size_t outOffset = 0;
  bool started = false;
  bool closing = false;
  // Nothing more can be written: the peer is gone, or the link is ending.
  bool writeBroken = false;
  bool writerRunning = false;
  bool shutDown = false;
  std::weak_ptr<LinkClient> client;
  std::uint64_t generation = 0;

  // The descriptor lives as long as anyone might still use it.
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // With `mutex` held: ends the stream both ways, which also wakes a reader
  // blocked in recv().
  void shutDownLocked() {
    if (shutDown) return;
    shutDown = true;
    writeBroken = true;
    out.clear();
    outOffset = 0;
    ::shutdown(fd, SHUT_RDWR);
    writerWake.notify_all();
  }

  // With `mutex` held: what the socket takes now of `bytes`, without waiting;
  // -1 once the peer is gone.
  ssize_t trySendLocked(const std::uint8_t* bytes, std::size_t size) {
    for (;;) {
      const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return -1;
    }
  }
};

std::shared_ptr<SocketLink> SocketLink::make(int fd, int peerProcessIdentifier) {
  auto state = std::make_shared<State>();
  state->fd = fd;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Blocking for the reader; writes never wait (MSG_DONTWAIT).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
  std::thread(readerMain, state_).detach();
}

void SocketLink::send(std::span<const std::uint8_t> frame) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.closing || s.writeBroken || frame.empty()) return;
  std::size_t written = 0;
  if (s.out.empty()) {
    const ssize_t n = s.trySendLocked(frame.data(), frame.size());
    if (n < 0) {
      // The peer is gone; the reader reports the end once it has read what
      // the peer sent before.
      s.writeBroken = true;
      return;
    }
    written = static_cast<std::size_t>(n);
    if (written == frame.size()) return;
  }
  s.out.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(written), frame.end());
  if (!s.writerRunning) {
    s.writerRunning = true;
    std::thread(writerMain, state_).detach();
  } else {
    s.writerWake.notify_one();
  }
}

bool SocketLink::isOpen() const {
  std::lock_guard lock(state_->mutex);
  return !state_->closing && !state_->shutDown;
}

void SocketLink::close() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.closing) return;
  s.closing = true;
  if (s.writerRunning && !s.out.empty()) {
    // The writer hands over what is left, then ends the stream.
    s.writerWake.notify_all();
    return;
  }
  s.shutDownLocked();
}

void SocketLink::writerMain(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock lock(s.mutex);
  std::chrono::steady_clock::time_point flushDeadline{};
  for (;;) {
    if (s.writeBroken) break;
    if (s.out.empty()) {
      if (s.closing) {
        s.shutDownLocked();
        break;
      }
      s.writerWake.wait(lock);
      continue;
    }
    if (s.closing && flushDeadline == std::chrono::steady_clock::time_point{}) {
      flushDeadline = std::chrono::steady_clock::now() + kCloseFlush;
    }
    const plist::Bytes& frame = s.out.front();
    const ssize_t n = s.trySendLocked(frame.data() + s.outOffset, frame.size() - s.outOffset);
    if (n < 0) {
      s.writeBroken = true;
      s.out.clear();
      s.outOffset = 0;
      if (s.closing) s.shutDownLocked();
      break;
    }
    if (n > 0) {
      s.outOffset += static_cast<std::size_t>(n);
      if (s.outOffset == frame.size()) {
        s.out.pop_front();
        s.outOffset = 0;
      }
      continue;
    }
    // The socket is full: wait for room, in slices so that a close is seen.
    int sliceMillis = 200;
    if (s.closing) {
      const auto left = flushDeadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) {
        // The peer takes nothing: give up.
        s.shutDownLocked();
        break;
      }
      sliceMillis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    }
    const int fd = s.fd;
    lock.unlock();
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, sliceMillis);
    lock.lock();
  }
  s.writerRunning = false;
}

void SocketLink::readerMain(std::shared_ptr<State> state) {
  State& s = *state;
  FrameDecoder decoder;
  plist::Value value;

  // The client to tell, unless the link is closing (no callback follows a
  // close).
  auto client = [&](std::uint64_t& generation) -> std::shared_ptr<LinkClient> {
    std::lock_guard lock(s.mutex);
    generation = s.generation;
    return s.closing ? nullptr : s.client.lock();
  };

  for (;;) {
    const std::span<std::uint8_t> space = decoder.writableSpace(kReadChunk);
    const ssize_t n = ::recv(s.fd, space.data(), space.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::uint64_t generation;
      if (auto c = client(generation)) c->linkDidClose(generation, LinkClient::CloseReason::EndOfStream);
      break;
    }
    decoder.commit(static_cast<std::size_t>(n));
    FrameDecoder::Status status;
    while ((status = decoder.next(value)) == FrameDecoder::Status::Frame) {
      std::uint64_t generation;
      if (auto c = client(generation)) c->linkDidReceive(generation, std::move(value));
    }
    if (status == FrameDecoder::Status::Malformed) {
      std::uint64_t generation;
      if (auto c = client(generation)) c->linkDidClose(generation, LinkClient::CloseReason::Malformed);
      break;
    }
  }
  std::lock_guard lock(s.mutex);
  // Whatever the peer sent has been read; nothing more goes either way.
  s.shutDownLocked();
}

}  // namespace platform::xpc::detail
