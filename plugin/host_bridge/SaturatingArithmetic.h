#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Positions, lengths and counts that other applications report can be
// anything; sums and differences of them must neither overflow nor wrap.
namespace earlink::saturating {

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// a + b for a, b >= 0, at most kMax.
inline constexpr std::int64_t add(std::int64_t a, std::int64_t b) { return b > kMax - a ? kMax : a + b; }

// a - b for a, b >= 0, at least 0.
inline constexpr std::int64_t subtract(std::int64_t a, std::int64_t b) { return a > b ? a - b : 0; }

}  // namespace earlink::saturating
