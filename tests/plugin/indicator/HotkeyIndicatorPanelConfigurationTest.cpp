/*
 * Checks each role of HotkeyIndicatorPanelConfiguration::make against a table. Every role's panel
 * shares one set of window settings, compared as raw numbers and flags, and each row gives the
 * role's appearance, alpha, mouse handling and Windows-menu exclusion.
 */
#include "plugin/indicator/HotkeyIndicatorPanelConfiguration.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/appkit/Appearance.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/quartz/Color.h"
#include "platform/testing/Environment.h"

namespace earlink {
namespace {

using platform::Rect;
using Role = HotkeyIndicatorPanelConfiguration::Role;

struct RoleCase {
  std::string name;
  Role role;
  std::optional<std::string> appearance;
  double alpha;
  bool ignoresMouse;
  bool excludedFromWindowsMenu;
};
void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }
std::string roleCaseName(const ::testing::TestParamInfo<RoleCase>& info) { return info.param.name; }

class IndicatorPanelConfigurationTest : public ::testing::TestWithParam<RoleCase> {
 protected:
  // The simulated AppKit world is shared, so it is reset on both sides of each case to keep one
  // role's windows out of the next.
  IndicatorPanelConfigurationTest() { platform::sim::AppKitWorld::shared().reset(); }
  ~IndicatorPanelConfigurationTest() override { platform::sim::AppKitWorld::shared().reset(); }
  platform::testing::Environment env;
};

TEST_P(IndicatorPanelConfigurationTest, EachRoleGetsItsColumnOfSettings) {
  const RoleCase& c = GetParam();
  // Every role gets back the frame it was given and starts out not visible.
  auto panel = HotkeyIndicatorPanelConfiguration::make(c.role, Rect::make(0, 0, 440, 510));
  EXPECT_TRUE(panel->isPanel());
  EXPECT_EQ(panel->frame(), Rect::make(0, 0, 440, 510));
  EXPECT_EQ(panel->styleMask(), 128u);
  EXPECT_EQ(panel->backgroundColor(), platform::Color::clear());
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_EQ(panel->appearanceName(), c.appearance);
  EXPECT_EQ(panel->level(), 1000);
  EXPECT_FALSE(panel->hasShadow());
  EXPECT_FALSE(panel->hidesOnDeactivate());
  EXPECT_FALSE(panel->canHide());
  EXPECT_TRUE(panel->becomesKeyOnlyIfNeeded());
  EXPECT_EQ(panel->animationBehavior(), platform::kWindowAnimationBehaviorNone);
  EXPECT_EQ(panel->collectionBehavior(), 273u);
  EXPECT_EQ(panel->alphaValue(), c.alpha);
  EXPECT_EQ(panel->ignoresMouseEvents(), c.ignoresMouse);
  EXPECT_EQ(panel->isExcludedFromWindowsMenu(), c.excludedFromWindowsMenu);
  EXPECT_FALSE(panel->isVisible());
}

// Display is dark, has alpha 0 and lets clicks through. Interaction sets no appearance, is opaque
// and takes the mouse. Ghost is dark and opaque but ignores the mouse and stays out of the Windows
// menu.
INSTANTIATE_TEST_SUITE_P(
    Table, IndicatorPanelConfigurationTest,
    ::testing::Values(RoleCase{"display", Role::display, platform::kAppearanceNameDarkAqua, 0, true, false},
                      RoleCase{"interaction", Role::interaction, std::nullopt, 1, false, false},
                      RoleCase{"ghost", Role::ghost, platform::kAppearanceNameDarkAqua, 1, true, true}),
    roleCaseName);

}  // namespace
}  // namespace earlink
