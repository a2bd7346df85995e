/*
 * Creates the indicator's floating panels. Every role gets the same clear, shadowless, non-hiding,
 * non-animated window settings from the header's constants, then a switch sets the per-role alpha
 * and whether mouse events pass through.
 */
#include "plugin/indicator/HotkeyIndicatorPanelConfiguration.h"

#include "platform/appkit/Appearance.h"
#include "platform/quartz/Color.h"

namespace earlink {

std::shared_ptr<platform::Panel> HotkeyIndicatorPanelConfiguration::make(Role role, const platform::Rect& contentRect) {
  auto panel = platform::Panel::make(contentRect, kStyleMask);
  panel->setBackgroundColor(platform::Color::clear());
  panel->setOpaque(false);
  // Only the display panel and the ghost are pinned to the dark appearance; interaction panels
  // keep the system appearance.
  if (role != Role::interaction) panel->setAppearanceName(platform::kAppearanceNameDarkAqua);
  panel->setLevel(kLevel);
  panel->setHasShadow(false);
  panel->setHidesOnDeactivate(false);
  panel->setCanHide(false);
  panel->setBecomesKeyOnlyIfNeeded(true);
  panel->setAnimationBehavior(platform::kWindowAnimationBehaviorNone);
  panel->setCollectionBehavior(kCollectionBehavior);
  switch (role) {
    case Role::display:
      // Starts fully transparent and click-through.
      panel->setAlphaValue(0);
      panel->setIgnoresMouseEvents(true);
      break;
    case Role::interaction:
      break;
    case Role::ghost:
      panel->setAlphaValue(1);
      panel->setIgnoresMouseEvents(true);
      // The ghost is a stand-in for a moment; it must never be listed.
      panel->setExcludedFromWindowsMenu(true);
      break;
  }
  return panel;
}

}  // namespace earlink
