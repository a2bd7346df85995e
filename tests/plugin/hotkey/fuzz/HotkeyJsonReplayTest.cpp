// Runs the hotkey JSON fuzz entry over the checked-in corpus with any
// compiler, so that every build exercises it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/plugin/hotkey/fuzz/HotkeyJsonFuzzEntry.h"

namespace {

TEST(HotkeyJsonFuzzReplayTest, EveryCorpusFileRoundTrips) {
  // Seeds that must read, so that the fuzzer starts past the readers'
  // first refusals.
  const std::map<std::string, int> expectedReads = {
      {"configuration_capturing", 1}, {"configuration_every_chord_form", 1},
      {"chord_with_key", 1},          {"envelope_release_with_session", 1},
      {"health_update", 1},           {"not_json", 0},
      {"configuration_then_nul", 0},
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto failure = earlink::hotkey_json::fuzz::checkHotkeyDocuments(bytes.data(), bytes.size());
    EXPECT_FALSE(failure) << entry.path() << ": " << *failure;
    auto it = expectedReads.find(entry.path().filename().string());
    if (it != expectedReads.end()) {
      EXPECT_EQ(earlink::hotkey_json::fuzz::documentsReadLastTime(), it->second) << entry.path();
    }
    ++files;
  }
  EXPECT_GE(files, 7u);
}

}  // namespace
