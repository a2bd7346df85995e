// Runs the world file fuzz entry over the checked-in corpus with any compiler,
// so that every build exercises it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/bluetooth/fuzz/WorldFileFuzzEntry.h"

namespace {

TEST(WorldFileFuzzReplayTest, EveryCorpusFileIsReadWithoutHarm) {
  // Seeds that must read, so that the fuzzer starts from documents that
  // reach every member's reader.
  const std::map<std::string, bool> expectedRead = {
      {"every_member", true}, {"two_devices_defaults", true}, {"wrong_types", false}, {"then_nul", false}};
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto failure = platform::sim::fuzz::checkWorldFile(bytes.data(), bytes.size());
    EXPECT_FALSE(failure) << entry.path() << ": " << *failure;
    auto it = expectedRead.find(entry.path().filename().string());
    if (it != expectedRead.end()) {
      EXPECT_EQ(platform::sim::fuzz::lastWorldFileRead(), it->second) << entry.path();
    }
    ++files;
  }
  EXPECT_GE(files, 4u);
}

}  // namespace
