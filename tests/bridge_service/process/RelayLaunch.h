#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Message.h"

namespace earlink::bridge::testing {

// Plays the XPC launcher for one service process, so that a test owns what
// the real launcher keeps to itself: the raw client sockets (to write any
// frame at all), the child's standard error and its exit status. Everything
// runs on the real clock; every wait is for an event, bounded.
class RelayLaunch {
 public:
  static constexpr double kBound = 30.0;

  // Starts `executable` the way the launcher does (bootstrap channel on
  // descriptor 3, the environment of this process plus `environment`, whose
  // entries replace the launcher's own), with its standard error going into
  // a pipe.
  RelayLaunch(const std::string& executable, const std::string& serviceName,
              const std::vector<std::string>& environment = {});
  // Kills a service still running and closes everything.
  ~RelayLaunch();
  RelayLaunch(const RelayLaunch&) = delete;
  RelayLaunch& operator=(const RelayLaunch&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // Hands the service a new connection over the bootstrap channel; the
  // test's end of it, or -1.
  int connect();

  bool sendFrame(int fd, const platform::xpc::Message& message);
  bool sendBytes(int fd, std::string_view bytes);
  // The next message on `fd`; nullopt when the service closed it, the
  // stream broke, or nothing came within the bound.
  std::optional<platform::xpc::Message> read(int fd);
  // Reads until the service closes `fd`; the messages that came before.
  // nullopt when it stays open past the bound.
  std::optional<std::vector<platform::xpc::Message>> readUntilClosed(int fd);
  // The test's end goes away, as an invalidated client connection does.
  void close(int fd);

  // The exit status once the process has ended within the bound.
  std::optional<int> waitForExit();
  // Everything the service wrote to its standard error so far.
  std::string standardError();

 private:
  enum class ReadResult { Message, Closed, TimedOut };
  ReadResult readOne(int fd, double deadline, platform::xpc::Message& out);
  void drainStandardError();

  int pid_ = -1;
  int bootstrap_ = -1;
  int stderrPipe_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string stderrText_;
  std::map<int, platform::xpc::FrameDecoder> decoders_;
};

}  // namespace earlink::bridge::testing
