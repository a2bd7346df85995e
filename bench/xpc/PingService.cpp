// The far end of the XPC ping benchmark: answers every ping with its payload.

#include <memory>

#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/xpc/Listener.h"

namespace {

using namespace platform;

// One method, ping:reply:, taking one data argument and replying with one data value.
std::shared_ptr<const xpc::Interface> pingInterface() {
  auto interface = std::make_shared<xpc::Interface>("PingProtocol");
  interface->addWithReply("ping:reply:", {xpc::arg::data}, {xpc::arg::data});
  return interface;
}

class Pong final : public xpc::Dispatcher {
 public:
  void dispatch(const xpc::Invocation& invocation) override {
    // The reply is an array holding the first argument unchanged, so the caller gets its payload
    // back.
    invocation.reply(plist::Value::array({invocation.arguments[0]}));
  }
};

class Delegate final : public xpc::ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(xpc::Listener&, const std::shared_ptr<xpc::Connection>& connection) override {
    connection->setExportedInterface(pingInterface());
    connection->setExportedObject(std::make_shared<Pong>());
    // The service lives for one connection: when that connection goes, the process exits.
    connection->setInvalidationHandler([] { process::exit(0); });
    connection->resume();
    return true;
  }
};

}  // namespace

int main() {
  auto listener = xpc::Listener::serviceListener();
  listener->setDelegate(std::make_shared<Delegate>());
  listener->resume();
  // The port source keeps the main run loop waiting for work instead of returning at once.
  RunLoop::main()->addSource(RunLoopSource::makePort(), RunLoopMode::Default);
  RunLoop::main()->run();
  // Reached only if the main run loop ever returns.
  process::exit(0);
}
