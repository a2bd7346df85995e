#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace earlink::hotkey_json::fuzz {

// Reads arbitrary bytes as each hotkey document the plug-in reads or writes:
// the configuration snapshot (with its chords), a single chord, an event
// envelope and a health update. Whatever reads must write back to text that
// reads again to the same value and writes the same text. Must never crash,
// hang or leak, whatever the input. Answers the first round trip that did not
// hold, described, or nullopt.
std::optional<std::string> checkHotkeyDocuments(const std::uint8_t* data, std::size_t size);

// How many of the readers accepted the input the last time on this thread;
// lets the seeds be checked to reach past the readers' first refusals.
int documentsReadLastTime();

}  // namespace earlink::hotkey_json::fuzz
