/*
 * Feeds the same bytes to four readers in a fixed order (configuration snapshot, chord, event
 * envelope, health update) and, for each reader that accepts them, checks read, write, read again,
 * compare, write again. Input a reader refuses is skipped rather than treated as a failure. The
 * first broken round trip returns its description at once and the later readers do not run. A
 * thread-local counter records how many readers accepted the input; it is reset at the start of
 * each check and read afterwards through documentsReadLastTime.
 */
#include "tests/plugin/hotkey/fuzz/HotkeyJsonFuzzEntry.h"

#include <string_view>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"
#include "plugin/hotkey/HotkeyChord.h"

namespace earlink::hotkey_json::fuzz {
namespace {

// Kept per thread so that fuzzing threads running at once do not mix their counts; it counts only
// readers whose first read succeeded.
thread_local int tlsDocumentsRead = 0;

// A document type as the round trip sees it: read from text, written to text.
template <typename T, typename Read, typename Write>
std::optional<std::string> roundTrip(std::string_view what, std::string_view text, Read read, Write write) {
  std::optional<T> first = read(text);
  if (!first) return std::nullopt;
  ++tlsDocumentsRead;
  std::optional<std::string> written = write(*first);
  if (!written) return std::string(what) + ": what was read cannot be written";
  // Reading the written text back and comparing with == catches a writer that drops or alters a
  // field, even when its output still parses.
  std::optional<T> second = read(*written);
  if (!second) return std::string(what) + ": what was written does not read: " + *written;
  if (!(*second == *first)) return std::string(what) + ": reads back as another value: " + *written;
  // A second write from the re-read value must give byte-identical text, so that writing is stable
  // and not merely readable.
  std::optional<std::string> rewritten = write(*second);
  if (!rewritten || *rewritten != *written) return std::string(what) + ": writes differently the second time";
  return std::nullopt;
}

std::optional<HotkeyChord> readChord(std::string_view text) {
  auto value = platform::json::parse(text);
  if (!value) return std::nullopt;
  return HotkeyChord::fromJson(*value);
}

}  // namespace

std::optional<std::string> checkHotkeyDocuments(const std::uint8_t* data, std::size_t size) {
  // Reset before any reader runs, so that the count covers only this input even when an earlier
  // call returned early.
  tlsDocumentsRead = 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto failure = roundTrip<GlobalHotkeyServiceSnapshot>(
          "configuration", text, [](std::string_view t) { return GlobalHotkeyServiceSnapshot::fromJsonText(t); },
          [](const GlobalHotkeyServiceSnapshot& s) { return std::optional<std::string>(s.toJsonText()); })) {
    return failure;
  }
  if (auto failure = roundTrip<HotkeyChord>("chord", text, readChord, [](const HotkeyChord& c) {
        return std::optional<std::string>(platform::json::write(c.toJson()));
      })) {
    return failure;
  }
  if (auto failure = roundTrip<GlobalHotkeyEventEnvelope>(
          "event envelope", text, [](std::string_view t) { return GlobalHotkeyEventEnvelope::decode(t); },
          [](const GlobalHotkeyEventEnvelope& e) { return e.encode(); })) {
    return failure;
  }
  return roundTrip<GlobalHotkeyHealthUpdate>(
      "health update", text, [](std::string_view t) { return GlobalHotkeyHealthUpdate::decode(t); },
      [](const GlobalHotkeyHealthUpdate& h) { return h.encode(); });
}

int documentsReadLastTime() { return tlsDocumentsRead; }

}  // namespace earlink::hotkey_json::fuzz
