// The bridge XPC benchmark's service process: counts sends and answers pings,
// and ends with its connection, as the relay does.

#include <memory>

#include "bench/bridge_xpc/BridgeSink.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"

int main() {
  using namespace platform;
  auto listener = xpc::Listener::serviceListener();
  listener->setDelegate(std::make_shared<earlink::bridge::bench::SinkListenerDelegate>([] { process::exit(0); }));
  listener->resume();
  RunLoop::main()->addSource(RunLoopSource::makePort(), RunLoopMode::Default);
  RunLoop::main()->run();
  process::exit(0);
}
