/*
 * Converts the chord bindings to and from a JSON object. dictationChord is required and decoded
 * first; the two optional chords are decoded in a loop over key and slot pairs, and any chord that
 * fails to decode fails the whole configuration with HotkeyChord's error.
 */
#include "plugin/hotkey/GlobalHotkeyConfiguration.h"

namespace earlink {

using platform::json::Value;

Value GlobalHotkeyConfiguration::toJson() const {
  Value v = Value::object();
  v["dictationChord"] = dictationChord.toJson();
  if (pasteLastTranscriptChord) v["pasteLastTranscriptChord"] = pasteLastTranscriptChord->toJson();
  if (handsFreeChord) v["handsFreeChord"] = handsFreeChord->toJson();
  return v;
}

std::optional<GlobalHotkeyConfiguration> GlobalHotkeyConfiguration::fromJson(const Value& value,
                                                                             std::string* error) {
  if (!value.is_object()) {
    if (error) *error = "Expected a configuration object.";
    return std::nullopt;
  }
  // A missing dictation chord is an error, unlike the two optional chords read below.
  const Value* dictation = platform::plist::member(value, "dictationChord");
  if (!dictation) {
    if (error) *error = "Missing dictationChord.";
    return std::nullopt;
  }
  GlobalHotkeyConfiguration configuration;
  auto chord = HotkeyChord::fromJson(*dictation, error);
  if (!chord) return std::nullopt;
  configuration.dictationChord = std::move(*chord);
  // Missing and null both mean the action has no chord.
  for (auto [key, slot] : {std::pair{"pasteLastTranscriptChord", &configuration.pasteLastTranscriptChord},
                           std::pair{"handsFreeChord", &configuration.handsFreeChord}}) {
    const Value* member = platform::plist::member(value, key);
    if (!member) continue;
    *slot = HotkeyChord::fromJson(*member, error);
    // A present chord that fails to decode stops the read, with error as HotkeyChord::fromJson
    // left it.
    if (!*slot) return std::nullopt;
  }
  return configuration;
}

}  // namespace earlink
