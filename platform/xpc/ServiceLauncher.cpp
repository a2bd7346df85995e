#include "platform/xpc/ServiceLauncher.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/xpc/ServiceDirectory.h"
#include "platform/xpc/SocketLink.h"

extern char** environ;

namespace platform::xpc::detail {
bool ServiceLauncher::sendDescriptor(int channel, int fd, std::uint64_t token) {
  iovec iov{&token, sizeof token};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
  for (;;) {
    ssize_t n = ::sendmsg(channel, &msg, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof token)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<bool> ServiceLauncher::awaitAcknowledgement(int channel, std::uint64_t token, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    pollfd p{channel, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    Acknowledgement answer;
    const ssize_t n = ::recv(channel, &answer, sizeof answer, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or a reset: the service is gone.
    if (n <= 0) return std::nullopt;
    // An answer to an earlier hand-over that was given up on is passed over.
    if (n == static_cast<ssize_t>(sizeof answer) && answer.token == token) return answer.accepted == 1;
  }
}

ServiceLauncher& ServiceLauncher::shared() {
  static auto* launcher = new ServiceLauncher;
  return *launcher;
}

ServiceConnectResult ServiceLauncher::connect(const std::string& serviceName) {
  std::lock_guard lock(mutex_);
  auto it = instances_.find(serviceName);
  if (it != instances_.end() && it->second->running) {
    Instance& instance = *it->second;
    HandOver handed = passConnectionLocked(instance);
    if (handed.link && (handed.accepted || servesThisProcessLocked(instance))) return {handed.link, {}};
    // Gone, or refusing while it serves nothing of ours: on its way out.
    if (handed.link) retireLocked(instance);
  }
  auto path = ServiceDirectory::executablePath(serviceName);
  if (!path) return {nullptr, "no executable for the service"};
  return launchLocked(serviceName, *path);
}

ServiceLauncher::HandOver ServiceLauncher::passConnectionLocked(Instance& instance) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const std::uint64_t token = nextToken_++;
  std::optional<bool> accepted;
  if (sendDescriptor(instance.bootstrapFd, pair[1], token)) {
    accepted = awaitAcknowledgement(instance.bootstrapFd, token, kAcknowledgementBound);
  }
  ::close(pair[1]);
  if (!accepted) {
    // The instance is gone or going; the next one starts fresh.
    ::close(pair[0]);
    retireLocked(instance);
    return {};
  }
  auto link = SocketLink::make(pair[0], instance.pid);
  if (*accepted) {
    // Only the connections still open are worth keeping.
    servesThisProcessLocked(instance);
    instance.links.push_back(link);
  }
  return {std::move(link), *accepted};
}

bool ServiceLauncher::servesThisProcessLocked(Instance& instance) {
  std::erase_if(instance.links, [](const std::weak_ptr<SocketLink>& weak) {
    auto link = weak.lock();
    return !link || !link->isOpen();
  });
  return !instance.links.empty();
}

void ServiceLauncher::retireLocked(Instance& instance) {
  instance.running = false;
  if (instance.bootstrapFd >= 0) {
    ::close(instance.bootstrapFd);
    instance.bootstrapFd = -1;
  }
}

ServiceConnectResult ServiceLauncher::launchLocked(const std::string& serviceName, const std::string& path) {
  int bootstrap[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, bootstrap) != 0) {
    return {nullptr, std::strerror(errno)};
  }
  // Keep the child's end off the number it is moved to, so that the move
  // really clears close-on-exec.
  int childEnd = ::fcntl(bootstrap[1], F_DUPFD_CLOEXEC, kBootstrapDescriptor + 1);
  ::close(bootstrap[1]);
  if (childEnd < 0) {
    ::close(bootstrap[0]);
    return {nullptr, std::strerror(errno)};
  }

  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with(std::string(kBootstrapVariable) + "=") ||
        entry.starts_with(std::string(kServiceNameVariable) + "=")) {
      continue;
    }
    environment.emplace_back(entry);
  }
  environment.push_back(std::string(kBootstrapVariable) + "=" + std::to_string(kBootstrapDescriptor));
  environment.push_back(std::string(kServiceNameVariable) + "=" + serviceName);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, kBootstrapDescriptor);
  // Nothing else of this process leaks into the service.
  posix_spawn_file_actions_addclosefrom_np(&actions, kBootstrapDescriptor + 1);
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  if (error != 0) {
    ::close(bootstrap[0]);
    return {nullptr, std::strerror(error)};
  }

  auto instance = std::make_shared<Instance>();
  instance->pid = static_cast<int>(pid);
  instance->bootstrapFd = bootstrap[0];
  instances_[serviceName] = instance;
  // A plain thread: it only waits for the child to end (no platform work),
  // and a waitpid() that virtual time cannot see must not count as busy.
  std::thread([this, instance] { reap(instance); }).detach();

  // A fresh instance that refuses has its refusal reach the client.
  HandOver handed = passConnectionLocked(*instance);
  if (handed.link) return {std::move(handed.link), {}};
  return {nullptr, "the service ended at once"};
}

void ServiceLauncher::reap(std::shared_ptr<Instance> instance) {
  int status = 0;
  while (::waitpid(instance->pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  retireLocked(*instance);
}

}  // namespace platform::xpc::detail
