/*
 * Keeps a process-wide registry of installed in-process services, each with its launch function,
 * at most one running simulated instance, and a launch count. connect creates an instance on
 * demand with a made-up pid and a new listener. It runs the launch outside the lock, then offers
 * the service end of a fresh in-process link pair. install, uninstall, reset and terminate detach
 * the running instance under the lock, then close it, ending its listener and every service end
 * still alive. connectToService asks this registry before the launcher of real executables.
 */
#include "platform/xpc/XPCServices.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Process.h"
#include "platform/xpc/InProcessLink.h"
#include "platform/xpc/Listener.h"
#include "platform/xpc/ServiceConnector.h"
#include "platform/xpc/ServiceLauncher.h"

namespace platform::sim {
namespace {

// Above the kernel's largest pid, so a stray kill() reaches nobody.
constexpr int kFirstSimulatedPid = 0x40000000;

struct Instance {
  int pid = 0;
  std::shared_ptr<xpc::Listener> listener;
  // Held weakly, so a closed link is not kept alive; closeInstance reaches only the ends still
  // alive.
  std::vector<std::weak_ptr<xpc::detail::Link>> serviceEnds;
};

struct Service {
  XPCServices::Launch launch;
  std::shared_ptr<Instance> running;
  std::size_t launches = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Service> services;
  int nextPid = kFirstSimulatedPid;
};

// Allocated once and never deleted, so it outlives static destructors.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// The simulated end of a service process: nothing of it runs any more.
void closeInstance(const std::shared_ptr<Instance>& instance) {
  // Null when the service never ran, as reset can pass for services that were never connected.
  if (!instance) return;
  instance->listener->processEnded();
  for (auto& weak : instance->serviceEnds) {
    if (auto end = weak.lock()) end->close();
  }
}

}  // namespace

void XPCServices::install(std::string serviceName, Launch launch) {
  std::shared_ptr<Instance> old;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Service& service = r.services[std::move(serviceName)];
    old = std::move(service.running);
    // Reinstalling a name replaces its launch, starts the count again from 0, and ends the old
    // instance.
    service = Service{std::move(launch), nullptr, 0};
  }
  // Closed after the lock is released, so code run by processEnded() or close() can call back into
  // XPCServices without taking the non-recursive mutex twice.
  closeInstance(old);
}

void XPCServices::uninstall(const std::string& serviceName) {
  std::shared_ptr<Instance> old;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.services.find(serviceName);
    if (it == r.services.end()) return;
    old = std::move(it->second.running);
    r.services.erase(it);
  }
  closeInstance(old);
}

void XPCServices::reset() {
  std::vector<std::shared_ptr<Instance>> old;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [name, service] : r.services) old.push_back(std::move(service.running));
    r.services.clear();
  }
  for (auto& instance : old) closeInstance(instance);
}

int XPCServices::runningProcessIdentifier(const std::string& serviceName) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.services.find(serviceName);
  return it != r.services.end() && it->second.running ? it->second.running->pid : 0;
}

std::size_t XPCServices::launchCount(const std::string& serviceName) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.services.find(serviceName);
  return it == r.services.end() ? 0 : it->second.launches;
}

void XPCServices::terminate(const std::string& serviceName) {
  std::shared_ptr<Instance> old;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.services.find(serviceName);
    if (it == r.services.end()) return;
    // The service stays installed; the next connect starts a new instance and raises the launch
    // count.
    old = std::move(it->second.running);
  }
  closeInstance(old);
}

std::optional<std::shared_ptr<xpc::detail::Link>> XPCServices::connect(const std::string& serviceName) {
  Launch launch;
  std::shared_ptr<Instance> instance;
  std::shared_ptr<xpc::detail::InProcessLink> clientEnd;
  std::shared_ptr<xpc::detail::InProcessLink> serviceEnd;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.services.find(serviceName);
    if (it == r.services.end()) return std::nullopt;
    Service& service = it->second;
    if (!service.running) {
      service.running = std::make_shared<Instance>();
      // The first instance gets kFirstSimulatedPid, and each later one gets the next number up.
      service.running->pid = r.nextPid++;
      service.running->listener = xpc::Listener::make(serviceName);
      ++service.launches;
      launch = service.launch;
    }
    instance = service.running;
    std::tie(clientEnd, serviceEnd) = xpc::detail::InProcessLink::makePair(process::getpid(), instance->pid);
    instance->serviceEnds.push_back(serviceEnd);
  }
  // launch is set only when this call started the instance, so it runs once per instance, outside
  // the lock and before the first offer.
  if (launch) launch(instance->listener);
  instance->listener->offer(serviceEnd);
  return clientEnd;
}

}  // namespace platform::sim

namespace platform::xpc::detail {

ServiceConnectResult connectToService(const std::string& serviceName) {
  // nullopt comes only for a name that is not installed, so an installed service never falls back
  // to a launched executable.
  if (auto link = sim::XPCServices::connect(serviceName)) return {std::move(*link), {}};
  return ServiceLauncher::shared().connect(serviceName);
}

}  // namespace platform::xpc::detail
