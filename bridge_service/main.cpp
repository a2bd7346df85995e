// The EarLinkRelay program: an XPC service the launcher starts for the
// plug-in's first message.
#include "bridge_service/SPPBridgeXPCService.h"
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"

int main() {
  // The stand-in's Bluetooth stack is simulated; the launcher's environment
  // says what this process's world holds.
  platform::sim::BluetoothWorldLoader::loadFromEnvironment();
  earlink::bridge::SPPBridgeXPCService::main();
  return 0;
}
