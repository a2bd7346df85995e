// libFuzzer entry for the Bluetooth world file reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/platform/bluetooth/fuzz/WorldFileFuzzEntry.h"

// Aborts on any reported failure, so libFuzzer records the input as a crash. Otherwise it returns
// 0, the value libFuzzer expects from this entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto failure = platform::sim::fuzz::checkWorldFile(data, size)) {
    std::fprintf(stderr, "world file reader broken: %s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
