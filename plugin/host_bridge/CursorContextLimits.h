#pragma once

#include <cstdint>

// How much of a focused field the reader hands to the host, in UTF-16 units.
namespace earlink::CursorContextLimits {

// Taken on each side of the cursor when the value is not read whole.
inline constexpr std::int64_t sideUTF16Units = 2048;
// The longest selection passed on whole; a longer one is cut.
inline constexpr std::int64_t selectionUTF16Units = 8192;
// The longest value that is read whole.
inline constexpr std::int64_t exactValueUTF16Threshold = 16384;

}  // namespace earlink::CursorContextLimits
