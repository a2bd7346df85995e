#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

namespace earlink {

// The indicator panel's test world: two screens side by side with no Dock
// window (the geometry monitor finds the Dock hidden, so the whole screen is
// usable), the pointer on the first, and a visible host window so the
// indicator may show.
class IndicatorPanelTest : public ::testing::Test {
 protected:
  IndicatorPanelTest() {
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::ScreenWorld::shared().setScreens({platform::sim::ScreenWorld::screenValues(1, platform::Rect::make(0, 0, 1440, 900), 24),
                                      platform::sim::ScreenWorld::screenValues(2, platform::Rect::make(1440, 0, 1920, 1080), 24)});
    platform::sim::ScreenWorld::shared().setMouseLocation(platform::Point{700, 400});
    hostWindow = platform::Window::make(platform::Rect::make(100, 100, 800, 600), platform::kWindowStyleMaskTitled);
    hostWindow->orderFront(nullptr);
  }
  ~IndicatorPanelTest() override {
    panel.reset();
    hostWindow.reset();
    env.runUntilIdle();
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::ScreenWorld::shared().reset();
  }

  void makePanel() {
    panel = GlobalRecordingIndicatorPanel::make();
    panel->setup();
    env.runUntilIdle();
  }

  platform::testing::Environment env;
  std::shared_ptr<platform::Window> hostWindow;
  std::shared_ptr<GlobalRecordingIndicatorPanel> panel;
};

// A state's name for parameterised cases.
inline std::string indicatorStateName(GlobalRecordingIndicatorState state) {
  switch (state) {
    case GlobalRecordingIndicatorState::resting:
      return "Resting";
    case GlobalRecordingIndicatorState::recording:
      return "Recording";
    case GlobalRecordingIndicatorState::processing:
      return "Processing";
    case GlobalRecordingIndicatorState::failed:
      return "Failed";
    case GlobalRecordingIndicatorState::notice:
      return "Notice";
    case GlobalRecordingIndicatorState::starting:
      return "Starting";
  }
  return "Unknown";
}

}  // namespace earlink
