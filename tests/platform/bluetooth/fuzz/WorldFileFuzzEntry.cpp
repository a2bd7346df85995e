/*
 * Parses the input twice as a Bluetooth world file and answers with the first rule broken: a
 * refusal that leaves the error empty, or a second parse whose result or error differs from the
 * first. Whether the first parse succeeded is kept per thread.
 */
#include "tests/platform/bluetooth/fuzz/WorldFileFuzzEntry.h"

#include <string_view>

#include "platform/bluetooth/sim/BluetoothWorldLoader.h"

namespace platform::sim::fuzz {
namespace {

thread_local bool tlsRead = false;

}  // namespace

std::optional<std::string> checkWorldFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto first = BluetoothWorldLoader::parse(text, &error);
  tlsRead = first.has_value();
  if (!first && error.empty()) return "refused without naming what";
  std::string secondError;
  auto second = BluetoothWorldLoader::parse(text, &secondError);
  if (first != second || error != secondError) return "read differently the second time";
  return std::nullopt;
}

bool lastWorldFileRead() { return tlsRead; }

}  // namespace platform::sim::fuzz
