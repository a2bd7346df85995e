#pragma once

#include <cstdint>
#include <optional>

namespace earlink {

// The host's own progress of a dictation, mirrored into the indicator and
// the status menu.
enum class DictationPhase : std::int64_t {
  idle = 0,
  dictating = 1,
  pending = 2,
  capturingAudio = 3,
  finishing = 4,
};

// Nothing for a raw value outside 0...4.
inline std::optional<DictationPhase> dictationPhaseFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 4) return std::nullopt;
  return static_cast<DictationPhase>(raw);
}

// While audio is captured the microphone choice is locked.
inline bool isCapturingAudio(DictationPhase phase) {
  return phase == DictationPhase::dictating || phase == DictationPhase::capturingAudio;
}

}  // namespace earlink
