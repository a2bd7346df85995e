// Every reader of a whole JSON document takes the text completely or not at
// all: a valid document with a NUL byte and anything after it (or before it)
// is refused by each of them, not read up to the NUL.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "platform/bluetooth/sim/BluetoothWorldLoader.h"
#include "platform/foundation/Json.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

namespace earlink {
namespace {

using namespace std::string_literals;

// Written to a file and read back, the way a service process reads its world.
bool readsWorldFile(std::string_view text) {
  // mkstemp replaces the six X's in place, giving a unique path that exists by the time it
  // returns.
  char name[] = "/tmp/earlink-json-reader-XXXXXX";
  const int fd = ::mkstemp(name);
  // A file that cannot be made counts as not read, so the valid-document assertion fails instead
  // of the corruption checks passing silently.
  if (fd < 0) return false;
  ::close(fd);
  // Binary mode writes NUL bytes and newlines unchanged; the temporary stream is flushed and
  // closed at the end of the statement, before the read.
  std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  const bool reads = platform::sim::BluetoothWorldLoader::readFile(name).has_value();
  // The file is removed whether the read succeeded or not.
  std::remove(name);
  return reads;
}

std::string envelopeDocument() {
  GlobalHotkeyClassifiedEvent event;
  event.keyCode = 63;
  event.timestamp = 12.5;
  // encode()'s result is dereferenced unchecked, so the fixture relies on encoding succeeding.
  return *GlobalHotkeyEventEnvelope{event, 3}.encode();
}

std::string healthDocument() {
  return *GlobalHotkeyHealthUpdate{GlobalHotkeyHealthReason::tapCreated, 2, 1.25, "detail"}.encode();
}

struct Reader {
  const char* name;
  std::function<bool(std::string_view)> reads;
  std::string validDocument;
};
// gtest prints the reader by its name instead of dumping its fields.
void PrintTo(const Reader& c, std::ostream* os) { *os << c.name; }

class JsonDocumentReaderTest : public ::testing::TestWithParam<Reader> {};

TEST_P(JsonDocumentReaderTest, ANulByteOutsideAStringMakesTheWholeTextInvalid) {
  const Reader& reader = GetParam();
  const std::string& valid = reader.validDocument;
  ASSERT_TRUE(reader.reads(valid)) << valid;
  // Trailing white space must still read, so the refusals below come from the NUL byte, not from
  // any bytes after the document.
  EXPECT_TRUE(reader.reads(valid + " \n")) << "trailing whitespace is still one document";

  struct Corruption {
    const char* name;
    std::string text;
  };
  // The s suffix builds std::string values that keep the NUL; a plain "\0" would add nothing. The
  // last case puts the NUL right after the first character, where the document allows white space.
  const Corruption corruptions[] = {
      {"NUL after the document", valid + "\0"s},
      {"NUL and garbage after the document", valid + "\0garbage"s},
      {"NUL and a second document", valid + "\0"s + valid},
      {"NUL before the document", "\0"s + valid},
      {"NUL in place of whitespace", valid.substr(0, 1) + "\0"s + valid.substr(1)},
  };
  for (const auto& c : corruptions) {
    EXPECT_FALSE(reader.reads(c.text)) << c.name;
  }
}

// Each reader's name becomes the suffix of its test name, so every name has to be a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Readers, JsonDocumentReaderTest,
    ::testing::Values(
        Reader{"Parse", [](std::string_view t) { return platform::json::parse(t).has_value(); }, R"({"a":[1,"b"]})"},
        Reader{"HotkeyConfiguration",
               [](std::string_view t) { return GlobalHotkeyServiceSnapshot::fromJsonText(t).has_value(); },
               R"({"bindings":{"dictationChord":{"modifiers":["fn"]}},"mode":{"normal":{"escapeCancellationEnabled":false}}})"},
        Reader{"HotkeyEventEnvelope",
               [](std::string_view t) { return GlobalHotkeyEventEnvelope::decode(t).has_value(); },
               envelopeDocument()},
        Reader{"HotkeyHealthUpdate",
               [](std::string_view t) { return GlobalHotkeyHealthUpdate::decode(t).has_value(); }, healthDocument()},
        Reader{"BluetoothWorldText",
               [](std::string_view t) { return platform::sim::BluetoothWorldLoader::parse(t).has_value(); },
               R"({"devices": [{"name": "Quillpods", "connected": true}]})"},
        Reader{"BluetoothWorldFile", readsWorldFile, R"({"poweredOn": true, "devices": []})"}),
    [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace earlink
