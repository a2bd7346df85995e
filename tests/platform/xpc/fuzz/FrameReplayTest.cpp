// Runs the fuzz entry over the checked-in corpus with any compiler, so that
// every build exercises it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/platform/xpc/fuzz/FrameFuzzEntry.h"

namespace {

TEST(FrameFuzzReplayTest, EveryCorpusFileIsConsumedWithoutHarm) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::xpc::fuzz::consumeFrames(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
