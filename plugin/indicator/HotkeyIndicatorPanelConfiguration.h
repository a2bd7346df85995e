#pragma once

#include <cstdint>
#include <memory>

#include "platform/appkit/Panel.h"
#include "platform/quartz/Geometry.h"

namespace earlink {

// How the indicator's floating panels are made: borderless, transparent,
// above ordinary windows on every Space and beside full-screen windows, never
// activating the host, never animated by the window server. The display
// panel and the handoff's ghost only draw and let clicks through; the
// interaction panels laid over the pill and the card receive them.
class HotkeyIndicatorPanelConfiguration final {
 public:
  enum class Role { display, interaction, ghost };

  static constexpr std::uint64_t kStyleMask = platform::kWindowStyleMaskNonactivatingPanel;
  static constexpr std::int64_t kLevel = 1000;
  // All Spaces, stationary, full-screen auxiliary.
  static constexpr std::uint64_t kCollectionBehavior = platform::kWindowCollectionBehaviorCanJoinAllSpaces |
                                                       platform::kWindowCollectionBehaviorStationary |
                                                       platform::kWindowCollectionBehaviorFullScreenAuxiliary;

  HotkeyIndicatorPanelConfiguration() = delete;

  // A new panel for the role over `contentRect`. The display panel starts
  // transparent (alpha 0), the ghost opaque (alpha 1); interaction panels
  // keep the platform's default.
  static std::shared_ptr<platform::Panel> make(Role role, const platform::Rect& contentRect);
};

}  // namespace earlink
