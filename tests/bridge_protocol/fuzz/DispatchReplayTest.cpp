// Runs the dispatch fuzz entry over the checked-in corpus with any compiler,
// so that every build exercises it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/bridge_protocol/fuzz/DispatchFuzzEntry.h"

namespace {

TEST(BridgeDispatchFuzzReplayTest, EveryCorpusFileIsConsumedWithoutHarm) {
  // Seeds whose messages must all get through, so that the fuzzer starts
  // from inputs that reach the exported objects; messages that do not fit
  // the interfaces must not.
  const std::map<std::string, std::size_t> expected = {
      {"service_every_selector", 9}, {"service_split_by_1", 9},   {"client_every_selector", 11},
      {"client_split_by_3", 11},     {"service_wrong_kinds", 0}, {"client_wrong_kinds", 0},
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t dispatched = earlink::bridge::fuzz::consumeBridgeFrames(bytes.data(), bytes.size());
    auto it = expected.find(entry.path().filename().string());
    if (it != expected.end()) {
      EXPECT_EQ(dispatched, it->second) << entry.path();
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
