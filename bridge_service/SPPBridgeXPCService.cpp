#include "bridge_service/SPPBridgeXPCService.h"

#include <string>

#include "bridge_protocol/SPPBridgeXPCClientProxy.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"
#include "bridge_service/SPPBridgeXPCHost.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/Listener.h"

namespace earlink::bridge {

namespace rt = platform::runtime;

namespace {

constexpr const char* kListenerDelegateProtocol = "NSXPCListenerDelegate";

// The activity lasts as long as the process: its slot is never destroyed.
std::shared_ptr<platform::process::Activity>& activitySlot() {
  static auto* slot = new std::shared_ptr<platform::process::Activity>;
  return *slot;
}

}  // namespace

class SPPBridgeXPCService::ListenerDelegate final : public rt::Object, public platform::xpc::ListenerDelegate {
 public:
  ListenerDelegate() : Object(runtimeClass()) {}

  static const std::shared_ptr<rt::Class>& runtimeClass() {
    static const std::shared_ptr<rt::Class> cls = [] {
      rt::registerProtocol(kListenerDelegateProtocol, {"NSObject"});
      return rt::registerClass({
          .name = "SPPBridgeXPCService.ListenerDelegate",
          .superclass = rt::rootClass(),
          .protocols = {kListenerDelegateProtocol},
          .methods = {},
          .init = [] { return std::static_pointer_cast<rt::Object>(std::make_shared<ListenerDelegate>()); },
      });
    }();
    return cls;
  }

  // Called serially on the listener's queue, so `host_` needs no lock; it is
  // set before the connection resumes, so no message can reach a missing host.
  bool shouldAcceptNewConnection(platform::xpc::Listener&,
                                 const std::shared_ptr<platform::xpc::Connection>& connection) override {
    if (host_) {
      platform::nslog("[SPPBridgeXPCService] refusing a second connection — this process is on its way out");
      return false;
    }
    connection->setRemoteObjectInterface(sppBridgeXPCClientInterface());
    auto client = SPPBridgeXPCClientProxy::make(connection->remoteObjectProxy());
    if (!client) return false;
    host_ = SPPBridgeXPCHost::make(std::move(client));
    connection->setExportedInterface(sppBridgeXPCServiceInterface());
    connection->setExportedObject(std::make_shared<SPPBridgeXPCServiceDispatcher>(host_));
    connection->setInvalidationHandler([] {
      platform::nslog(
          "[SPPBridgeXPCService] connection dropped — exiting so the next one gets a fresh Bluetooth session");
      // This runs on the connection's queue while the bridge's I/O thread and
      // the main thread are still alive: static destructors must not run
      // under them, so the log is flushed and the process ends without them.
      platform::process::exit(0);
    });
    connection->resume();
    platform::nslog("[SPPBridgeXPCService] serving the app from pid {}", platform::process::getpid());
    return true;
  }

 private:
  std::shared_ptr<SPPBridgeXPCHost> host_;
};

void SPPBridgeXPCService::serve(const std::shared_ptr<platform::xpc::Listener>& listener) {
  listener->setDelegate(std::make_shared<ListenerDelegate>());
  listener->resume();
}

void SPPBridgeXPCService::main() {
  auto listener = platform::xpc::Listener::serviceListener();
  if (!listener->isReachable()) {
    // Started by hand (or with a broken setting): no client can ever reach
    // this process, and waiting would only leave it lingering.
    platform::nslog("[SPPBridgeXPCService] no launcher channel — this program is started by the XPC launcher; exiting");
    platform::process::exit(kExitNoLauncher);
    return;
  }
  activitySlot() = platform::process::beginActivity(kActivityOptions, std::string(kActivityReason));
  serve(listener);
  auto loop = platform::RunLoop::main();
  // The loop waits for work even before the host's first timer exists.
  loop->addSource(platform::RunLoopSource::makePort(), platform::RunLoopMode::Default);
  loop->run();
  platform::process::exit(0);
}

}  // namespace earlink::bridge
