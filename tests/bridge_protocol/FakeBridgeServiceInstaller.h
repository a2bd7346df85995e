#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/bridge_protocol/FakeBridgeService.h"

// Installs the fake relay service as an in-process XPC service: every launch
// plays a fresh service process that, like the relay, serves its first
// connection only (exporting the service protocol through the real
// dispatcher and sending events through the real client proxy) and refuses
// every later one. Uninstalls everything when it goes.
namespace earlink::bridge::testsupport {

class FakeBridgeServiceInstaller {
 public:
  explicit FakeBridgeServiceInstaller(std::string serviceName);
  ~FakeBridgeServiceInstaller();
  FakeBridgeServiceInstaller(const FakeBridgeServiceInstaller&) = delete;
  FakeBridgeServiceInstaller& operator=(const FakeBridgeServiceInstaller&) = delete;

  const std::string& serviceName() const { return serviceName_; }
  // Launches that happened so far; each serves at most one connection.
  std::size_t launches() const;
  // The service object of a launch, null while that launch has not accepted.
  std::shared_ptr<FakeBridgeService> instance(std::size_t launch) const;
  std::shared_ptr<FakeBridgeService> latest() const;
  // Runs on each new service object before the connection resumes.
  void setConfigure(std::function<void(FakeBridgeService&)> configure);
  // When false, later launches never take a connection (a service that hangs
  // before its listener runs).
  void setAccepts(bool accepts);

 private:
  class Delegate;

  const std::string serviceName_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Delegate>> delegates_;
  std::function<void(FakeBridgeService&)> configure_;
  bool accepts_ = true;
};

}  // namespace earlink::bridge::testsupport
