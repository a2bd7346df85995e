#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Menu.h"
#include "platform/runtime/Object.h"
#include "plugin/indicator/DictationPhase.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"
#include "plugin/indicator/MenuBarSourceGroup.h"
#include "plugin/indicator/MenuBarSourceKind.h"

namespace earlink {

inline constexpr char kDefaultSourceName[] = "Built-in mic";

// The menu the menu-bar item opens. The owners only store values and blocks
// in its fields; the menu is rebuilt from them every time it is about to
// open, as its own delegate. Its items target it with the actions below.
// Main thread only.
class HotkeyIndicatorStatusMenu final : public platform::runtime::Object {
 public:
  // The runtime class "HotkeyIndicatorStatusMenu", adopting "NSMenuDelegate".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  // Sets the initial values and builds the menu once.
  static std::shared_ptr<HotkeyIndicatorStatusMenu> make();

  // The keycap of one key label and its text, as the shortcut row draws it.
  static constexpr platform::CGFloat kKeycapHeight = 19;
  static constexpr platform::CGFloat kKeycapMinimumWidth = 20;
  static std::shared_ptr<platform::TextAttachment> keycapAttachment(const std::string& label);
  // The shortcut row's value for key labels such as "Left ⌥" or "Space".
  static platform::AttributedString shortcutValue(const std::vector<std::string>& keys);
  static const platform::Font& menuFont();
  static const platform::TextAttributes& secondaryMenuTextAttributes();

  const std::shared_ptr<platform::Menu>& menu() const { return menu_; }
  // Removes every item and adds them again from the fields.
  void rebuildMenu();

  // ---- Fields --------------------------------------------------------------
  std::function<void()> startDictationAction;
  std::function<void()> stopDictationAction;
  std::function<void(const std::string& identifier)> selectSourceAction;
  std::function<void(bool visible)> setFloatingIconVisibleAction;
  std::vector<MenuBarSourceGroup> sourceGroups;
  bool floatingIconAlwaysVisible = false;
  DictationPhase dictationPhase = DictationPhase::idle;
  std::vector<std::string> dictationHotkeyKeys{"fn"};
  std::string sourceName = kDefaultSourceName;
  MenuBarSourceKind sourceKind = MenuBarSourceKind::deviceMicrophone;
  FloatingIndicatorEdge floatingEdge = FloatingIndicatorEdge::bottom;
  std::function<void(FloatingIndicatorEdge edge)> selectEdgeAction;

  // ---- Menu actions (the items' selectors, each taking the sender) ---------
  void startDictation();
  void stopDictation();
  void selectSource(const platform::runtime::Id& sender);
  void toggleFloatingIcon();
  void selectEdge(const platform::runtime::Id& sender);
  void quit();

  class Key {
    Key() = default;
    friend class HotkeyIndicatorStatusMenu;
  };
  explicit HotkeyIndicatorStatusMenu(Key);

 private:
  std::shared_ptr<platform::MenuItem> actionItem(const std::string& title, const std::string& action);

  const std::shared_ptr<platform::Menu> menu_ = platform::Menu::make();
};

}  // namespace earlink
