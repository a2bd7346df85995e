// libFuzzer entry for the frame decoder and the message checks.

#include <cstddef>
#include <cstdint>

#include "tests/platform/xpc/fuzz/FrameFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::xpc::fuzz::consumeFrames(data, size);
  return 0;
}
