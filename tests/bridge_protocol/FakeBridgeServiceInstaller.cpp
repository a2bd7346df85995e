/*
 * Registers a launch factory for one service name with the simulated XPC services and gives each
 * launch its own Delegate, kept in delegates_ so a launch's index is its position there. A
 * Delegate serves only the first connection it is offered: it wires the real client proxy and
 * service dispatcher around a new FakeBridgeService, runs the test's configure step, and
 * terminates the service when that connection is invalidated. The configure function and the
 * accept flag are copied or read at launch time, so changing them affects later launches only. The
 * destructor uninstalls the name, which ends the factory's use of this object.
 */
#include "tests/bridge_protocol/FakeBridgeServiceInstaller.h"

#include <utility>

#include "bridge_protocol/SPPBridgeXPCClientProxy.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceDispatcher.h"
#include "platform/xpc/Listener.h"
#include "platform/xpc/XPCServices.h"

namespace earlink::bridge::testsupport {

namespace xpc = platform::xpc;

class FakeBridgeServiceInstaller::Delegate final : public xpc::ListenerDelegate {
 public:
  Delegate(std::string serviceName, std::function<void(FakeBridgeService&)> configure)
      : serviceName_(std::move(serviceName)), configure_(std::move(configure)) {}

  // Refuses any connection once a service exists, and also refuses when no client proxy could be
  // made from the remote object proxy.
  bool shouldAcceptNewConnection(xpc::Listener&, const std::shared_ptr<xpc::Connection>& connection) override {
    std::lock_guard lock(mutex_);
    if (service_) return false;
    // The remote interface has to be set before the remote object proxy is fetched on the next
    // line.
    connection->setRemoteObjectInterface(sppBridgeXPCClientInterface());
    auto client = SPPBridgeXPCClientProxy::make(connection->remoteObjectProxy());
    if (!client) return false;
    service_ = std::make_shared<FakeBridgeService>(connection, client);
    // Runs before the exported object is set and the connection resumes, so a held start or ping
    // configured here is already in force when the first message arrives.
    if (configure_) configure_(*service_);
    connection->setExportedInterface(sppBridgeXPCServiceInterface());
    connection->setExportedObject(std::make_shared<SPPBridgeXPCServiceDispatcher>(service_));
    // The relay exits when its connection ends, so the next client meets a
    // fresh process.
    connection->setInvalidationHandler([name = serviceName_] { platform::sim::XPCServices::terminate(name); });
    connection->resume();
    return true;
  }

  std::shared_ptr<FakeBridgeService> service() const {
    std::lock_guard lock(mutex_);
    return service_;
  }

 private:
  const std::string serviceName_;
  const std::function<void(FakeBridgeService&)> configure_;
  mutable std::mutex mutex_;
  std::shared_ptr<FakeBridgeService> service_;
};

FakeBridgeServiceInstaller::FakeBridgeServiceInstaller(std::string serviceName)
    : serviceName_(std::move(serviceName)) {
  // The factory captures this, so the installer must outlive every launch; the destructor's
  // uninstall is what stops new launches from reaching it.
  platform::sim::XPCServices::install(serviceName_, [this](const std::shared_ptr<xpc::Listener>& listener) {
    std::shared_ptr<Delegate> delegate;
    bool accepts = false;
    {
      std::lock_guard lock(mutex_);
      delegate = std::make_shared<Delegate>(serviceName_, configure_);
      // Recorded even when launches do not accept, so launches() still counts them while
      // instance() for them stays null.
      delegates_.push_back(delegate);
      accepts = accepts_;
    }
    // A refusing launch neither sets the delegate nor resumes the listener, so the client's
    // connection is never taken.
    if (!accepts) return;
    listener->setDelegate(delegate);
    listener->resume();
  });
}

FakeBridgeServiceInstaller::~FakeBridgeServiceInstaller() { platform::sim::XPCServices::uninstall(serviceName_); }

std::size_t FakeBridgeServiceInstaller::launches() const {
  std::lock_guard lock(mutex_);
  return delegates_.size();
}

// Copies the delegate under the installer lock and asks it outside that lock; the delegate guards
// its service with its own mutex.
std::shared_ptr<FakeBridgeService> FakeBridgeServiceInstaller::instance(std::size_t launch) const {
  std::shared_ptr<Delegate> delegate;
  {
    std::lock_guard lock(mutex_);
    if (launch >= delegates_.size()) return nullptr;
    delegate = delegates_[launch];
  }
  return delegate->service();
}

// Counts and then looks up under two separate locks; a launch in between only means an older,
// still valid launch is returned.
std::shared_ptr<FakeBridgeService> FakeBridgeServiceInstaller::latest() const {
  const std::size_t n = launches();
  return n == 0 ? nullptr : instance(n - 1);
}

void FakeBridgeServiceInstaller::setConfigure(std::function<void(FakeBridgeService&)> configure) {
  std::lock_guard lock(mutex_);
  configure_ = std::move(configure);
}

void FakeBridgeServiceInstaller::setAccepts(bool accepts) {
  std::lock_guard lock(mutex_);
  accepts_ = accepts;
}

}  // namespace earlink::bridge::testsupport
