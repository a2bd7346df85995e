#pragma once

// Helpers the client's implementation files share. Not part of its interface.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "bridge_protocol/SPPBridgeProtocolNative.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace earlink::bridge::proxy_internal {

inline constexpr double kDistantPast = -platform::kDistantFuture;
inline constexpr int kSignalKill = 9;

// Host blocks always run on the main queue, never inside the host's call.
inline void onMain(std::function<void()> block) { platform::Queue::main()->async(std::move(block)); }

inline void complete(const SPPBridgeConnectCompletion& completion, bool ok, std::optional<std::string> reason) {
  if (!completion) return;
  onMain([completion, ok, reason = std::move(reason)] { completion(ok, reason); });
}

}  // namespace earlink::bridge::proxy_internal
