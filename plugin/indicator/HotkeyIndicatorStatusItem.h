#pragma once

#include <memory>
#include <string>

#include "platform/appkit/StatusItem.h"
#include "platform/runtime/Object.h"
#include "plugin/indicator/HotkeyIndicatorConnectedWashView.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/MenuBarSourceKind.h"

namespace earlink {

inline constexpr char kEarbudsMenuBarImageName[] = "MenuBarQuillpodsThin";
inline constexpr char kDeviceMicrophoneMenuBarImageName[] = "MenuBarDeviceMic";

// The plug-in's item in the menu bar while the indicator exists: an icon for
// the active microphone (the earbuds' one in a colour wash), a tooltip naming
// the source and the dictation shortcut, and the status menu on click.
// Releasing it takes the item out of the menu bar. Main thread only.
class HotkeyIndicatorStatusItem final : public platform::runtime::Object {
 public:
  // The icon's height in the menu bar.
  static constexpr platform::CGFloat kIconHeight = 20;

  // The runtime class "HotkeyIndicatorStatusItem".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  // Puts a variable-length item into the system status bar and configures
  // its button.
  static std::shared_ptr<HotkeyIndicatorStatusItem> make();
  ~HotkeyIndicatorStatusItem() override;

  const std::shared_ptr<platform::StatusItem>& item() const { return item_; }
  const std::shared_ptr<HotkeyIndicatorStatusMenu>& statusMenu() const { return statusMenu_; }
  const std::shared_ptr<HotkeyIndicatorConnectedWashView>& connectedWashView() const { return connectedWashView_; }
  const std::string& hotkeyName() const { return hotkeyName_; }
  const std::string& sourceName() const { return sourceName_; }
  MenuBarSourceKind sourceKind() const { return sourceKind_; }

  // Stores the name as given and refreshes the tooltip, also when unchanged.
  void setHotkeyName(std::string name);
  // A name of only white space stands for the built-in microphone; the same
  // source again changes nothing.
  void setSource(const std::string& name, MenuBarSourceKind kind);

  class Key {
    Key() = default;
    friend class HotkeyIndicatorStatusItem;
  };
  explicit HotkeyIndicatorStatusItem(Key);

 private:
  void configureButton();
  void refreshToolTip();
  void refreshImage();

  const std::shared_ptr<platform::StatusItem> item_;
  const std::shared_ptr<HotkeyIndicatorStatusMenu> statusMenu_;
  const std::shared_ptr<HotkeyIndicatorConnectedWashView> connectedWashView_;
  std::string hotkeyName_ = "fn";
  std::string sourceName_ = kDefaultSourceName;
  MenuBarSourceKind sourceKind_ = MenuBarSourceKind::deviceMicrophone;
};

}  // namespace earlink
