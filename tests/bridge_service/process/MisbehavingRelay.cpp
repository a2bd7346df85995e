// A relay that breaks the conversation on request, for the client-side
// process tests: it serves one connection like the relay and, when the client
// asks with `disconnectWithReason:` naming a kind, writes that kind of broken
// frame to its client. Nothing sent after it may ever be acted on.

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/Dispatcher.h"
#include "platform/xpc/FrameDecoder.h"
#include "platform/xpc/Listener.h"
#include "platform/xpc/Message.h"

namespace {

namespace xpc = platform::xpc;

std::string frameBytes(const xpc::Message& message) {
  auto frame = xpc::encodeFrame(message.toValue());
  return frame ? std::string(frame->begin(), frame->end()) : std::string();
}

std::string brokenBytes(const std::string& kind) {
  if (kind == "oversized") return std::string("\x7f\xff\xff\xff", 4);
  if (kind == "malformed") return std::string("\x00\x00\x00\x02\xc1\xc1", 6);
  // Well-formed frames the client's interface does not allow.
  if (kind == "wrongKinds") {
    return frameBytes(xpc::Message::call("bridgeDidConnectWithGeneration:", platform::plist::Value::array({"seven"})));
  }
  if (kind == "unknownSelector") {
    return frameBytes(xpc::Message::call("bridgeDidExplode:", platform::plist::Value::array({1})));
  }
  return {};
}

// The process holds exactly one stream socket: its client connection.
void writeToClient(const std::string& bytes) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    int type = 0;
    socklen_t length = sizeof type;
    if (fd > 2 && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
      [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
  }
  ::closedir(dir);
}

class Misbehaving final : public xpc::Dispatcher {
 public:
  explicit Misbehaving(std::shared_ptr<xpc::Connection> connection) : connection_(std::move(connection)) {}

  void dispatch(const xpc::Invocation& invocation) override {
    if (invocation.selector == "disconnectWithReason:generation:") {
      writeToClient(brokenBytes(invocation.arguments.string(0)));
      // A well-formed event right behind the broken frame.
      connection_->remoteObjectProxy()->send("bridgeDidConnectWithGeneration:", platform::plist::Value::array({1}));
      return;
    }
    if (invocation.reply) {
      if (invocation.selector == "startWithReply:" || invocation.selector == "pingWithReply:") {
        invocation.reply();
      }
    }
  }

 private:
  std::shared_ptr<xpc::Connection> connection_;
};

class Delegate final : public xpc::ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(xpc::Listener&, const std::shared_ptr<xpc::Connection>& connection) override {
    if (served_) return false;
    served_ = true;
    connection->setRemoteObjectInterface(earlink::bridge::sppBridgeXPCClientInterface());
    connection->setExportedInterface(earlink::bridge::sppBridgeXPCServiceInterface());
    connection->setExportedObject(std::make_shared<Misbehaving>(connection));
    connection->setInvalidationHandler([] { platform::process::exit(0); });
    connection->resume();
    return true;
  }

 private:
  bool served_ = false;
};

}  // namespace

int main() {
  auto listener = xpc::Listener::serviceListener();
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  platform::RunLoop::main()->addSource(platform::RunLoopSource::makePort(), platform::RunLoopMode::Default);
  platform::RunLoop::main()->run();
  platform::process::exit(0);
}
