// libFuzzer entry for the bridge's two dispatchers.

#include <cstddef>
#include <cstdint>

#include "tests/bridge_protocol/fuzz/DispatchFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  earlink::bridge::fuzz::consumeBridgeFrames(data, size);
  return 0;
}
