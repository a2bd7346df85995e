// The echo service as a launched executable, for the process tests.

#include <dirent.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/xpc/Listener.h"
#include "tests/platform/xpc/EchoProtocol.h"

namespace {

// Writes a broken frame to every stream socket of the process: the service
// holds exactly one, its client connection. "vanish" instead lets go of the
// client and stops the process, which so looks like a service on its way
// out: its client sees the end while its bootstrap channel is still open.
void corruptStreamSockets(const std::string& kind) {
  std::string bytes;
  const bool vanish = kind == "vanish";
  if (kind == "oversized") {
    bytes = std::string("\x7f\xff\xff\xff", 4);
  } else {
    bytes = std::string("\x00\x00\x00\x02\xc1\xc1", 6);
  }
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    int type = 0;
    socklen_t length = sizeof type;
    if (fd > 2 && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
      if (vanish) {
        ::shutdown(fd, SHUT_RDWR);
      } else {
        [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
    }
  }
  ::closedir(dir);
  if (vanish) ::raise(SIGSTOP);
}

}  // namespace

int main() {
  using namespace platform;
  auto delegate = std::make_shared<xpc::testsupport::EchoListenerDelegate>();
  // Set by "linger": the process outlives its client, as a service on its
  // way out that is slow to end; it ends once its launcher lets go of it.
  auto lingers = std::make_shared<std::atomic<bool>>(false);
  delegate->configure = [lingers](xpc::testsupport::EchoService& service) {
    service.onCorrupt = [lingers](const std::string& kind) {
      if (kind == "linger") {
        *lingers = true;
        return;
      }
      corruptStreamSockets(kind);
    };
  };
  delegate->onInvalidated = [lingers] {
    nslog("[EchoTestService] connection dropped");
    if (!*lingers) process::exit(0);
  };
  auto listener = xpc::Listener::serviceListener();
  listener->setDelegate(delegate);
  listener->resume();
  RunLoop::main()->addSource(RunLoopSource::makePort(), RunLoopMode::Default);
  RunLoop::main()->run();
  process::exit(0);
}
