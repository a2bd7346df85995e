#include "platform/xpc/BootstrapAcceptor.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/xpc/Listener.h"
#include "platform/xpc/ServiceLauncher.h"
#include "platform/xpc/SocketLink.h"

namespace platform::xpc::detail {
namespace {

bool socketOption(int fd, int option, int expected) {
  int value = 0;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 && value == expected;
}

}  // namespace

std::unique_ptr<BootstrapAcceptor> BootstrapAcceptor::takeFromEnvironment() {
  const char* fdText = std::getenv(ServiceLauncher::kBootstrapVariable);
  const char* nameText = std::getenv(ServiceLauncher::kServiceNameVariable);
  std::string text = fdText ? fdText : "";
  std::string name = nameText ? nameText : "";
  ::unsetenv(ServiceLauncher::kBootstrapVariable);
  ::unsetenv(ServiceLauncher::kServiceNameVariable);
  if (text.empty()) return nullptr;
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  // Only a Unix sequenced-packet socket can be the launcher's channel.
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0 || !socketOption(fd, SO_DOMAIN, AF_UNIX) ||
      !socketOption(fd, SO_TYPE, SOCK_SEQPACKET)) {
    nslog("platform.xpc: ignoring a bootstrap setting that names no launcher channel");
    return nullptr;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<BootstrapAcceptor>(Key(), fd, std::move(name));
}

void BootstrapAcceptor::start(std::shared_ptr<Listener> listener) {
  // A plain thread, blocked in recvmsg() on the launcher's channel; see
  // SocketLink for why socket threads are not platform threads.
  std::thread(run, fd_, std::move(listener)).detach();
  fd_ = -1;
}

void BootstrapAcceptor::run(int fd, std::shared_ptr<Listener> listener) {
  constexpr std::size_t kMaxDescriptors = 4;
  // The channel stays open while the listener may still send a verdict on
  // it, also once the launcher has stopped handing over.
  std::shared_ptr<void> open(nullptr, [fd](void*) { ::close(fd); });
  for (;;) {
    std::uint64_t token = 0;
    iovec iov{&token, sizeof token};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::vector<int> received;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received_fd;
        std::memcpy(&received_fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        received.push_back(received_fd);
      }
    }
    // Exactly one stream socket per message; anything else is closed unused.
    const bool wellFormed = !(msg.msg_flags & MSG_CTRUNC) && received.size() == 1 &&
                            socketOption(received[0], SO_DOMAIN, AF_UNIX) &&
                            socketOption(received[0], SO_TYPE, SOCK_STREAM);
    if (!wellFormed) {
      for (int r : received) ::close(r);
      continue;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    int pid = ::getsockopt(received[0], SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
    // The launcher counts the hand-over only once it hears the listener's
    // verdict; until then it may still give the connection to a fresh
    // instance instead, and it does so for a refusal from an instance that no
    // longer serves it.
    Listener::Verdict verdict;
    if (n == static_cast<ssize_t>(sizeof token)) {
      verdict = [open, fd, token](bool accepted) {
        const ServiceLauncher::Acknowledgement answer{token, accepted ? 1u : 0u};
        while (::send(fd, &answer, sizeof answer, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
      };
    }
    listener->offer(SocketLink::make(received[0], pid), std::move(verdict));
  }
  open.reset();
  listener->transportEnded();
}

}  // namespace platform::xpc::detail
