// One-way `send:sequence:` throughput of the bridge conversation: through the
// service proxy alone and through the host-facing bridge (numbering under its
// lock), over the in-process transport and between two processes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "SPPBridgeClient/MacSPPXPCBridge.h"
#include "bench/bridge_xpc/BridgeSink.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "bridge_protocol/SPPBridgeXPCServiceProxy.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/ServiceDirectory.h"
#include "platform/xpc/XPCServices.h"

namespace {

using namespace earlink::bridge;
namespace xpc = platform::xpc;

constexpr std::uint64_t kBatch = 1000;
constexpr double kWaitLimit = 30.0;

// Sends made in the measured loop, in batches whose arrival is awaited.
void reportThroughput(benchmark::State& state, std::uint64_t sends, std::size_t payload) {
  state.SetItemsProcessed(static_cast<std::int64_t>(sends));
  state.SetBytesProcessed(static_cast<std::int64_t>(sends * payload));
}

// Waits for everything sent so far: messages arrive in send order, so the
// ping's reply comes after every earlier send was dispatched. False when the
// connection broke instead.
bool drain(const std::shared_ptr<xpc::Connection>& connection) {
  auto answered = std::make_shared<platform::Semaphore>();
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto service = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxyWithErrorHandler([answered, failed](
                                                                                                 const xpc::Error&) {
    failed->store(true);
    answered->signal();
  }));
  service->pingWithReply([answered] { answered->signal(); });
  return answered->wait(platform::uptime() + kWaitLimit) && !failed->load();
}

void sendThroughServiceProxy(benchmark::State& state, const std::string& serviceName) {
  auto connection = xpc::Connection::makeWithServiceName(serviceName);
  connection->setRemoteObjectInterface(sppBridgeXPCServiceInterface());
  connection->resume();
  auto service = SPPBridgeXPCServiceProxy::make(connection->remoteObjectProxy());
  const SPPBridgeData payload(static_cast<std::size_t>(state.range(0)), 0x5a);
  // The previous run's service may still be on its way out, and the first
  // message then meets it leaving; the next one reaches a fresh process.
  bool ready = false;
  for (int attempt = 0; attempt < 5 && !ready; ++attempt) ready = drain(connection);
  if (!ready) state.SkipWithError("the sink service did not answer");
  SendSequence sequence = 0;
  for (auto _ : state) {
    if (!ready) break;
    for (std::uint64_t i = 0; i < kBatch; ++i) service->send(payload, ++sequence);
    if (!drain(connection)) {
      state.SkipWithError("sends did not arrive");
      break;
    }
  }
  reportThroughput(state, sequence, payload.size());
  connection->invalidate();
}

void BM_SendSequenceInProcess(benchmark::State& state) {
  const std::string name = std::string(bench::kSinkServiceName) + ".in-process";
  platform::sim::XPCServices::install(name, [](const std::shared_ptr<xpc::Listener>& listener) {
    listener->setDelegate(std::make_shared<bench::SinkListenerDelegate>());
    listener->resume();
  });
  sendThroughServiceProxy(state, name);
  platform::sim::XPCServices::uninstall(name);
}

void BM_SendSequenceBetweenProcesses(benchmark::State& state) {
  const std::string entry = std::string(bench::kSinkServiceName) + "=" + BRIDGE_XPC_SINK_SERVICE;
  ::setenv(xpc::ServiceDirectory::kOverrideVariable, entry.c_str(), 1);
  sendThroughServiceProxy(state, bench::kSinkServiceName);
}

// The host's bridgeSend: connection check, numbering and the send under the
// bridge's lock, against an in-process sink under the relay's own name.
void BM_BridgeSendInProcess(benchmark::State& state) {
  auto delegate = std::make_shared<bench::SinkListenerDelegate>();
  const std::string name(kSPPBridgeXPCServiceName);
  platform::sim::XPCServices::install(name, [delegate](const std::shared_ptr<xpc::Listener>& listener) {
    listener->setDelegate(delegate);
    listener->resume();
  });
  // The bridge's connection log lines would garble the table.
  platform::log::setStandardErrorEnabled(false);
  auto bridge = MacSPPXPCBridge::make();
  bridge->start();
  const SPPBridgeData payload(static_cast<std::size_t>(state.range(0)), 0x5a);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kBatch; ++i) bridge->bridgeSend(payload);
    sent += kBatch;
    if (!delegate->service()->waitForSends(sent, kWaitLimit)) {
      state.SkipWithError("sends did not arrive");
      break;
    }
  }
  if (delegate->service()->outOfOrder() != 0) state.SkipWithError("sends out of order");
  reportThroughput(state, sent, payload.size());
  bridge.reset();
  platform::sim::XPCServices::uninstall(name);
  platform::log::setStandardErrorEnabled(true);
}

BENCHMARK(BM_SendSequenceInProcess)->Arg(20)->Arg(672)->UseRealTime();
BENCHMARK(BM_SendSequenceBetweenProcesses)->Arg(20)->Arg(672)->UseRealTime();
BENCHMARK(BM_BridgeSendInProcess)->Arg(20)->Arg(672)->UseRealTime();

}  // namespace
