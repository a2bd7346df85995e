// The XPC layer between real processes, on the real clock: every wait is for
// an expected event, bounded generously, never a fixed sleep.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Process.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Message.h"
#include "platform/xpc/ServiceDirectory.h"
#include "platform/xpc/ServiceLauncher.h"
#include "tests/platform/xpc/EchoProtocol.h"

extern char** environ;

namespace platform::xpc {
namespace {

using testsupport::kEchoServiceName;

// Generous: the slowest step seen on two oversubscribed cores under TSan took
// several seconds.
constexpr double kBound = 30.0;

bool waitFor(Semaphore& semaphore) { return semaphore.wait(uptime() + kBound); }

// Polls, bounded, for a condition that no event announces.
bool eventually(const std::function<bool()>& done) {
  const double deadline = uptime() + kBound;
  while (!done()) {
    if (uptime() >= deadline) return false;
    ::poll(nullptr, 0, 2);
  }
  return true;
}

// The inodes of this process's open sockets.
std::set<std::string> socketsOfThisProcess() {
  std::set<std::string> sockets;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return sockets;
  while (dirent* entry = ::readdir(dir)) {
    char target[128];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with("socket:")) {
      sockets.emplace(target, static_cast<std::size_t>(n));
    }
  }
  ::closedir(dir);
  return sockets;
}

// The scheduler state letter of a process ('T' once stopped).
char processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

class XPCProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string entry = fmt::format("{}={}", kEchoServiceName, XPC_ECHO_TEST_SERVICE);
    ::setenv(ServiceDirectory::kOverrideVariable, entry.c_str(), 1);
  }
  // Each test starts with no service running: a connection handed to a
  // service that is already on its way out would only be interrupted.
  ~XPCProcessTest() override {
    std::vector<int> pids;
    for (auto& c : clients_) {
      if (c->processIdentifier() > 0) pids.push_back(c->processIdentifier());
      c->invalidate();
    }
    const double deadline = uptime() + kBound;
    for (int pid : pids) {
      // Gone once the launcher has reaped it; a bounded poll for that event.
      while (::kill(pid, 0) == 0 && uptime() < deadline) ::poll(nullptr, 0, 5);
    }
  }

  std::shared_ptr<Connection> makeClient() {
    auto c = Connection::makeWithServiceName(kEchoServiceName);
    c->setRemoteObjectInterface(testsupport::echoServiceInterface());
    c->setExportedInterface(testsupport::echoClientInterface());
    recorder_ = std::make_shared<testsupport::RecordingDispatcher>(c);
    c->setExportedObject(recorder_);
    clients_.push_back(c);
    return c;
  }

  // Echoes `text` and waits for the answer.
  std::optional<std::string> echo(const std::shared_ptr<Connection>& c, const std::string& text) {
    auto done = std::make_shared<Semaphore>();
    auto answer = std::make_shared<std::string>();
    c->remoteObjectProxyWithErrorHandler([done](const Error&) { done->signal(); })
        ->send("echo:reply:", plist::Value::array({text}), [done, answer](const Arguments& a) {
          *answer = a.string(0);
          done->signal();
        });
    if (!waitFor(*done)) return std::nullopt;
    return *answer;
  }

  int servicePid(const std::shared_ptr<Connection>& c) {
    auto done = std::make_shared<Semaphore>();
    auto pid = std::make_shared<std::int64_t>(0);
    c->remoteObjectProxy()->send("pidWithReply:", plist::Value::array(), [done, pid](const Arguments& a) {
      *pid = a.int64(0);
      done->signal();
    });
    waitFor(*done);
    return static_cast<int>(*pid);
  }

  std::shared_ptr<testsupport::RecordingDispatcher> recorder_;
  std::vector<std::shared_ptr<Connection>> clients_;
};

TEST_F(XPCProcessTest, RoundTripWithALaunchedServiceProcess) {
  auto c = makeClient();
  c->resume();
  EXPECT_EQ(echo(c, "hello"), "hello");
  const int pid = servicePid(c);
  EXPECT_NE(pid, process::getpid());
  EXPECT_EQ(c->processIdentifier(), pid);

  struct Events {
    Semaphore all;
    std::atomic<int> count{0};
  };
  auto events = std::make_shared<Events>();
  recorder_->onEvent = [events] {
    if (++events->count == 200) events->all.signal();
  };
  c->remoteObjectProxy()->send("emit:count:", plist::Value::array({"x", 200}));
  ASSERT_TRUE(waitFor(events->all));
  auto received = recorder_->received();
  for (std::uint64_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].arguments, plist::Value::array({i + 1}));
    EXPECT_TRUE(received[i].onConnectionQueue);
  }
}

TEST_F(XPCProcessTest, TheRunningServiceRefusesASecondConnectionAndTheFirstKeepsWorking) {
  auto first = makeClient();
  first->resume();
  ASSERT_EQ(echo(first, "one"), "one");

  auto second = makeClient();
  auto invalidated = std::make_shared<Semaphore>();
  second->setInvalidationHandler([invalidated] { invalidated->signal(); });
  second->resume();
  EXPECT_EQ(echo(second, "two"), "");
  EXPECT_TRUE(waitFor(*invalidated));
  EXPECT_EQ(second->processIdentifier(), 0);
  EXPECT_EQ(echo(first, "three"), "three");
}

TEST_F(XPCProcessTest, KillNineIsSeenAsInterruptionAndTheNextMessageStartsAFreshService) {
  auto c = makeClient();
  auto interrupted = std::make_shared<Semaphore>();
  c->setInterruptionHandler([interrupted] { interrupted->signal(); });
  c->resume();
  ASSERT_EQ(echo(c, "before"), "before");
  const int pid = c->processIdentifier();
  ASSERT_GT(pid, 0);

  struct Errors {
    std::mutex mutex;
    std::vector<Error::Code> codes;
  };
  auto errors = std::make_shared<Errors>();
  c->remoteObjectProxyWithErrorHandler([errors](const Error& e) {
    std::lock_guard lock(errors->mutex);
    errors->codes.push_back(e.code);
  })->send("hold:reply:", plist::Value::array({1}), [](const Arguments&) {});
  EXPECT_EQ(servicePid(c), pid);  // the hold has arrived

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(waitFor(*interrupted));
  {
    std::lock_guard lock(errors->mutex);
    EXPECT_EQ(errors->codes, std::vector<Error::Code>{Error::Code::Interrupted});
  }
  EXPECT_FALSE(c->isInvalidated());
  EXPECT_EQ(echo(c, "after"), "after");
  EXPECT_NE(c->processIdentifier(), pid);
}

// A service that has let go of its client is not necessarily reaped yet; its
// bootstrap channel can still be open. A connection handed to it then must
// not be lost with it: the launcher counts the hand-over only once the service
// acknowledges it, and the message goes to a fresh launch instead.
TEST_F(XPCProcessTest, AConnectionHandedToADyingServiceGoesToAFreshLaunch) {
  auto c = makeClient();
  auto interrupted = std::make_shared<Semaphore>();
  c->setInterruptionHandler([interrupted] { interrupted->signal(); });
  c->resume();
  ASSERT_EQ(echo(c, "before"), "before");
  const int pid = c->processIdentifier();
  ASSERT_GT(pid, 0);

  c->remoteObjectProxy()->send("corruptPeer:", plist::Value::array({"vanish"}));
  ASSERT_TRUE(waitFor(*interrupted));
  ASSERT_TRUE(eventually([&] { return processState(pid) == 'T'; }));

  // The next message: its connection is handed to the stopped service, which
  // is then killed before it could take it.
  const auto before = socketsOfThisProcess();
  struct Outcome {
    Semaphore done;
    std::mutex mutex;
    std::string answer;
    std::vector<Error::Code> errors;
  };
  auto outcome = std::make_shared<Outcome>();
  c->remoteObjectProxyWithErrorHandler([outcome](const Error& e) {
     {
       std::lock_guard lock(outcome->mutex);
       outcome->errors.push_back(e.code);
     }
     outcome->done.signal();
   })->send("echo:reply:", plist::Value::array({"after"}), [outcome](const Arguments& a) {
    {
      std::lock_guard lock(outcome->mutex);
      outcome->answer = a.string(0);
    }
    outcome->done.signal();
  });
  ASSERT_TRUE(eventually([&] {
    for (const auto& s : socketsOfThisProcess()) {
      if (!before.contains(s)) return true;
    }
    return false;
  }));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);

  ASSERT_TRUE(waitFor(outcome->done));
  std::lock_guard lock(outcome->mutex);
  EXPECT_EQ(outcome->answer, "after");
  EXPECT_TRUE(outcome->errors.empty());
  EXPECT_NE(c->processIdentifier(), pid);
}

// A service that serves none of this process's connections any more is on
// its way out, like the relay once its client has gone (this one lingers
// after its client). It refuses a new connection; that connection goes to a
// fresh launch instead of failing, and the old service, handed nothing
// more, ends.
TEST_F(XPCProcessTest, AConnectionRefusedByAServiceThatServesNothingOfOursGoesToAFreshLaunch) {
  auto first = makeClient();
  first->resume();
  ASSERT_EQ(echo(first, "one"), "one");
  const int firstPid = first->processIdentifier();
  ASSERT_GT(firstPid, 0);
  first->remoteObjectProxy()->send("corruptPeer:", plist::Value::array({"linger"}));
  ASSERT_EQ(echo(first, "lingering"), "lingering");
  first->invalidate();

  auto second = makeClient();
  auto invalidated = std::make_shared<std::atomic<bool>>(false);
  second->setInvalidationHandler([invalidated] { *invalidated = true; });
  second->resume();
  EXPECT_EQ(echo(second, "two"), "two");
  EXPECT_FALSE(*invalidated);
  EXPECT_NE(second->processIdentifier(), firstPid);
  EXPECT_TRUE(eventually([&] { return ::kill(firstPid, 0) != 0; }));
}

class XPCCorruptFrameTest : public XPCProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(XPCCorruptFrameTest, ABrokenFrameFromTheServiceEndsTheConnection) {
  auto c = makeClient();
  auto invalidated = std::make_shared<Semaphore>();
  auto events = std::make_shared<std::atomic<int>>(0);
  c->setInvalidationHandler([invalidated] { invalidated->signal(); });
  c->resume();
  ASSERT_EQ(echo(c, "x"), "x");
  recorder_->onEvent = [events] { ++*events; };
  c->remoteObjectProxy()->send("corruptPeer:", plist::Value::array({GetParam()}));
  // Sent after the broken frame; never acted on.
  c->remoteObjectProxy()->send("emit:count:", plist::Value::array({"x", 3}));
  ASSERT_TRUE(waitFor(*invalidated));
  EXPECT_TRUE(c->isInvalidated());
  EXPECT_EQ(*events, 0);
}

// The client side writes the broken frame: the test plays the launcher itself
// so that it owns the raw socket and sees how the service ends.
TEST_P(XPCCorruptFrameTest, ABrokenFrameFromTheClientEndsTheServiceCleanly) {
  int bootstrap[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, bootstrap), 0);
  int channel[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);

  std::vector<std::string> env = {std::string(detail::ServiceLauncher::kBootstrapVariable) + "=3",
                                  std::string(detail::ServiceLauncher::kServiceNameVariable) + "=" + kEchoServiceName};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = XPC_ECHO_TEST_SERVICE;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int childEnd = ::fcntl(bootstrap[1], F_DUPFD_CLOEXEC, 10);
  posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  ::close(bootstrap[1]);

  // Hand over the connection the way the launcher does.
  ASSERT_TRUE(platform::xpc::detail::ServiceLauncher::sendDescriptor(bootstrap[0], channel[1]));
  ::close(channel[1]);

  // Reads frames until the service closes; true when it did within the bound.
  FrameDecoder decoder;
  std::vector<plist::Value> frames;
  auto readUntilClosed = [&](std::size_t stopAfterFrames) {
    const double deadline = uptime() + kBound;
    std::uint8_t buffer[4096];
    while (uptime() < deadline) {
      pollfd p{channel[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(channel[0], buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      decoder.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      plist::Value v;
      while (decoder.next(v) == FrameDecoder::Status::Frame) frames.push_back(v);
      if (frames.size() >= stopAfterFrames) return false;
    }
    return false;
  };

  auto call = encodeFrame(Message::call("echo:reply:", plist::Value::array({"raw"}), 1).toValue());
  ASSERT_EQ(::send(channel[0], call->data(), call->size(), MSG_NOSIGNAL), static_cast<ssize_t>(call->size()));
  readUntilClosed(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Message::controlWord(kControlAccepted).toValue());
  EXPECT_EQ(frames[1], Message::reply(1, plist::Value::array({"raw"})).toValue());

  std::string broken = std::string(GetParam()) == "oversized" ? std::string("\x7f\xff\xff\xff", 4)
                                                              : std::string("\x00\x00\x00\x02\xc1\xc1", 6);
  ASSERT_EQ(::send(channel[0], broken.data(), broken.size(), MSG_NOSIGNAL), static_cast<ssize_t>(broken.size()));
  auto after = encodeFrame(Message::call("echo:reply:", plist::Value::array({"never"}), 2).toValue());
  ::send(channel[0], after->data(), after->size(), MSG_NOSIGNAL);
  EXPECT_TRUE(readUntilClosed(3));
  EXPECT_EQ(frames.size(), 2u);

  // The service's own invalidation handler ends it with status 0.
  int status = 0;
  const double deadline = uptime() + kBound;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && uptime() < deadline) {
    pollfd p{bootstrap[0], 0, 0};
    ::poll(&p, 1, 50);  // a bounded wait for the child to end
  }
  ASSERT_EQ(done, pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(channel[0]);
  ::close(bootstrap[0]);
}

INSTANTIATE_TEST_SUITE_P(Frames, XPCCorruptFrameTest, ::testing::Values("malformed", "oversized"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace platform::xpc
