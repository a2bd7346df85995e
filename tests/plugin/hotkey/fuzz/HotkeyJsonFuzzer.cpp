// libFuzzer entry for the hotkey documents' readers and writers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/plugin/hotkey/fuzz/HotkeyJsonFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto failure = earlink::hotkey_json::fuzz::checkHotkeyDocuments(data, size)) {
    std::fprintf(stderr, "hotkey JSON round trip broken: %s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
