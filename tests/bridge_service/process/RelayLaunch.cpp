/*
 * Starts the service process the way the XPC launcher would and keeps the parts a test needs to
 * see. The service gets a bootstrap socket on descriptor 3, and its standard error goes into a
 * nonblocking pipe. connect passes one end of a fresh stream socket over that bootstrap socket and
 * gives the test's end its own FrameDecoder in decoders_. readOne feeds received bytes into that
 * decoder until a whole frame parses, emptying the standard error pipe while it waits. read and
 * readUntilClosed build on readOne with a kBound deadline; waitForExit reaps the child, and the
 * destructor kills and reaps one still running.
 */
#include "tests/bridge_service/process/RelayLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/foundation/Clock.h"
#include "platform/xpc/ServiceLauncher.h"

extern char** environ;

namespace earlink::bridge::testing {

namespace xpc = platform::xpc;

namespace {

// True only for "name=…": with name "PATH", "PATH=/bin" matches, but "PATHX=1" and a bare "PATH"
// do not.
bool startsWithName(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

}  // namespace

RelayLaunch::RelayLaunch(const std::string& executable, const std::string& serviceName,
                         const std::vector<std::string>& environment) {
  int bootstrap[2];
  int errPipe[2];
  // On any early return pid_ stays -1, so started() reports false.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, bootstrap) != 0) return;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(bootstrap[0]);
    ::close(bootstrap[1]);
    return;
  }
  // The 3 is the descriptor that the dup2 action below puts the child's bootstrap end on.
  std::vector<std::string> env = {
      fmt::format("{}=3", xpc::detail::ServiceLauncher::kBootstrapVariable),
      fmt::format("{}={}", xpc::detail::ServiceLauncher::kServiceNameVariable, serviceName),
  };
  // The caller's entries replace the launcher's own of the same name.
  for (const auto& mine : environment) {
    // With no '=', find gives npos and the whole entry is the name.
    const std::string name = mine.substr(0, mine.find('='));
    std::erase_if(env, [&](const std::string& e) { return startsWithName(e, name); });
    env.push_back(mine);
  }
  // Inherited entries go last and are skipped when env already names them, so launcher and caller
  // entries win.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    bool overridden = false;
    for (const auto& mine : env) overridden = overridden || startsWithName(entry, mine.substr(0, mine.find('=')));
    if (!overridden) env.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = executable;
  char* argv[] = {path.data(), nullptr};

  // The copy sits at or above 10, so it cannot be descriptor 2 or 3, which the dup2 actions write;
  // dup2 clears close-on-exec on the target, so only 2 and 3 reach the child.
  const int childEnd = ::fcntl(bootstrap[1], F_DUPFD_CLOEXEC, 10);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  // Closing the parent's copies of the child's ends lets the stderr pipe reach end-of-file once
  // the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  ::close(bootstrap[1]);
  ::close(errPipe[1]);
  if (error != 0) {
    ::close(bootstrap[0]);
    ::close(errPipe[0]);
    return;
  }
  pid_ = pid;
  bootstrap_ = bootstrap[0];
  stderrPipe_ = errPipe[0];
  ::fcntl(stderrPipe_, F_SETFL, O_NONBLOCK);
}

RelayLaunch::~RelayLaunch() {
  // A child already reaped by waitForExit is not signalled; waitpid reaps the killed one so no
  // zombie is left.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  for (auto& [fd, _] : decoders_) ::close(fd);
  if (bootstrap_ >= 0) ::close(bootstrap_);
  if (stderrPipe_ >= 0) ::close(stderrPipe_);
}

int RelayLaunch::connect() {
  if (bootstrap_ < 0) return -1;
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
  const bool passed = platform::xpc::detail::ServiceLauncher::sendDescriptor(bootstrap_, channel[1]);
  ::close(channel[1]);
  if (!passed) {
    ::close(channel[0]);
    return -1;
  }
  // readOne treats any descriptor missing from this map as closed.
  decoders_.emplace(channel[0], xpc::FrameDecoder());
  return channel[0];
}

bool RelayLaunch::sendFrame(int fd, const xpc::Message& message) {
  auto frame = xpc::encodeFrame(message.toValue());
  return frame && sendBytes(fd, std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
}

bool RelayLaunch::sendBytes(int fd, std::string_view bytes) {
  // A partial send counts as failure; MSG_NOSIGNAL turns a closed peer into an error instead of
  // SIGPIPE.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

RelayLaunch::ReadResult RelayLaunch::readOne(int fd, double deadline, xpc::Message& out) {
  auto it = decoders_.find(fd);
  if (it == decoders_.end()) return ReadResult::Closed;
  xpc::FrameDecoder& decoder = it->second;
  for (;;) {
    platform::plist::Value value;
    // The decoder is asked first, so frames already buffered by an earlier recv come out without
    // waiting on the socket.
    switch (decoder.next(value)) {
      case xpc::FrameDecoder::Status::Frame: {
        auto message = xpc::Message::fromValue(value);
        // A frame that decodes but is not a valid message ends the read as Closed.
        if (!message) return ReadResult::Closed;
        out = std::move(*message);
        return ReadResult::Message;
      }
      case xpc::FrameDecoder::Status::Malformed:
        return ReadResult::Closed;
      case xpc::FrameDecoder::Status::NeedMore:
        break;
    }
    const double left = deadline - platform::uptime();
    if (left <= 0) return ReadResult::TimedOut;
    drainStandardError();
    pollfd p{fd, POLLIN, 0};
    // Waits at most about 100 ms per round, e.g. 0.03 s left gives 31 ms; the +1 keeps the timeout
    // above 0. Each timeout loops back to check the deadline and drain standard error.
    if (::poll(&p, 1, static_cast<int>(std::min(left, 0.1) * 1000) + 1) <= 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 means the service closed its end.
    if (n <= 0) return ReadResult::Closed;
    decoder.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  }
}

std::optional<xpc::Message> RelayLaunch::read(int fd) {
  xpc::Message message;
  if (readOne(fd, platform::uptime() + kBound, message) != ReadResult::Message) return std::nullopt;
  return message;
}

std::optional<std::vector<xpc::Message>> RelayLaunch::readUntilClosed(int fd) {
  // One deadline for the whole run of messages, not one per message.
  const double deadline = platform::uptime() + kBound;
  std::vector<xpc::Message> messages;
  for (;;) {
    xpc::Message message;
    switch (readOne(fd, deadline, message)) {
      case ReadResult::Message:
        messages.push_back(std::move(message));
        break;
      case ReadResult::Closed:
        return messages;
      case ReadResult::TimedOut:
        return std::nullopt;
    }
  }
}

void RelayLaunch::close(int fd) {
  // Descriptors not made by connect are left alone; once erased, later reads on it report Closed.
  if (decoders_.erase(fd) > 0) ::close(fd);
}

std::optional<int> RelayLaunch::waitForExit() {
  if (pid_ <= 0) return std::nullopt;
  const double deadline = platform::uptime() + kBound;
  while (!exited_) {
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      break;
    }
    if (platform::uptime() >= deadline) return std::nullopt;
    // A bounded wait for the child to end, reading what it writes meanwhile.
    pollfd p{stderrPipe_, POLLIN, 0};
    ::poll(&p, 1, 20);
    // Draining while waiting keeps a full pipe from blocking the child's writes, which would stop
    // it from exiting.
    drainStandardError();
  }
  // Picks up anything written just before the exit.
  drainStandardError();
  return status_;
}

std::string RelayLaunch::standardError() {
  drainStandardError();
  return stderrText_;
}

void RelayLaunch::drainStandardError() {
  if (stderrPipe_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(stderrPipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Ends on end-of-file (0) or on -1 with EAGAIN once the nonblocking pipe is empty.
    if (n <= 0) return;
    stderrText_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace earlink::bridge::testing
