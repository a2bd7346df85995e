#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SPPBridgeClient/MacSPPXPCBridge.h"
#include "platform/testing/Environment.h"
#include "tests/bridge_protocol/FakeBridgeServiceInstaller.h"

namespace platform::xpc {
class Connection;
}

namespace earlink::bridge {

// Reaches into the proxy where a test must see what the host cannot.
class SPPBridgeXPCProxyTestPeer {
 public:
  static std::shared_ptr<platform::xpc::Connection> connection(SPPBridgeXPCProxy& proxy);
  // What the exported receiver of `from` does with a connected event.
  static void serviceDidConnect(SPPBridgeXPCProxy& proxy, SessionGeneration generation,
                                const std::shared_ptr<platform::xpc::Connection>& from);
};

namespace testsupport {

// What the host saw, in order: handler calls and completions, each checked
// to run on the main thread.
class HostTrace {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  std::vector<std::string> take();
  bool sawOffMainThread() const;

  // Sets every session handler and both device handlers to record here.
  void attach(SPPBridgeXPCProxy& bridge);
  SPPBridgeConnectCompletion completion(const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool offMain_ = false;
};

// One host application with its MacSPPXPCBridge and the fake relay service
// installed under the real service name, on virtual time, with kills
// recorded instead of sent.
class BridgeClientTest : public ::testing::Test {
 protected:
  BridgeClientTest();
  ~BridgeClientTest() override;

  std::shared_ptr<FakeBridgeService> service() const { return services.latest(); }
  int servicePid() const;
  // start() and let the first connection settle.
  void startBridge();
  // The service's events of an opened channel, as the relay sends them.
  void serviceOpensChannel(SessionGeneration generation, const std::string& address = "AA:BB");
  // A whole connect of `generation`: the host's call, the channel events and
  // the YES reply.
  void connectSession(SessionGeneration generation, const std::string& address = "AA:BB");
  // Ends the running service as a crash would, and lets the client see it.
  void terminateService();
  bool logged(const std::string& line) const { return logs.contains(line); }
  std::size_t loggedCount(const std::string& prefix) const;

  platform::testing::Environment env;
  platform::testing::ProcessRecorder processes;
  platform::testing::LogCapture logs;
  FakeBridgeServiceInstaller services{std::string(kSPPBridgeXPCServiceName)};
  HostTrace host;
  std::shared_ptr<MacSPPXPCBridge> bridge = MacSPPXPCBridge::make();
};

SPPBridgeDeviceInfo earbuds(const std::string& address, bool connected);

}  // namespace testsupport
}  // namespace earlink::bridge
