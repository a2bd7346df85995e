#pragma once

// Names the plug-in posts on the default notification centre; only the host
// listens.
namespace earlink {

// Object nil, no user information; each time the system wakes.
inline constexpr const char* macSystemDidWake = "co.orvane.macBridge.systemDidWake";
// Object nil, user information {"reason": code}.
inline constexpr const char* macHomeWindowCloseOverrideFailed = "co.orvane.macBridge.homeWindowCloseOverrideFailed";

}  // namespace earlink
