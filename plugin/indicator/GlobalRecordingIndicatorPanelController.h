#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Object.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelControllerProtocol.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

class GlobalRecordingIndicatorPanel;

// The host's single entry to the recording indicator and the menu-bar item.
// It owns the indicator panel for its whole life and turns each host call
// into the panel's operation: raw integers become the indicator's
// enumerations (a value outside an enumeration changes nothing), platform
// arrays become value lists, and the host's blocks are kept as copies until
// the host replaces them or the controller goes away. Releasing the
// controller releases the panel, which takes everything it shows off the
// screen and out of the menu bar. Main thread only.
class GlobalRecordingIndicatorPanelController final : public platform::runtime::Object,
                                                      public GlobalRecordingIndicatorPanelControllerProtocol {
 public:
  // "GlobalRecordingIndicatorPanelController", registered on first use; its
  // plain initialiser makes a controller.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  // Makes the panel (whose status item enters the menu bar at once), then
  // sets it up.
  static std::shared_ptr<GlobalRecordingIndicatorPanelController> make();
  ~GlobalRecordingIndicatorPanelController() override;

  const std::shared_ptr<GlobalRecordingIndicatorPanel>& globalRecordingIndicatorPanel() const {
    return globalRecordingIndicatorPanel_;
  }

  void configureInteractiveControlsWithHotkeyName(std::string hotkeyName, Block onStart, Block onCancel,
                                                  Block onStop) override;
  void setRestingHotkeyName(std::string name) override;
  // The whole array is ignored when an element is not a string: a shortcut
  // drawn without one of its keys would name another shortcut.
  void setDictationHotkeyKeys(platform::plist::Value keys) override;
  void setRestingHotkey(platform::plist::Bytes chordJson) override;
  void setDictationPhase(std::int64_t phase) override;
  void setInputSourceWithName(std::string name, std::int64_t kind) override;
  void configureMenuBarMenuOnSelectSource(SourceBlock onSelectSource, FlagBlock onSetFloatingIconVisible) override;
  void setMenuBarSourceGroups(platform::plist::Value groups) override;
  void setFloatingIconAlwaysVisible(bool alwaysVisible) override;
  void setFloatingIndicatorEdge(std::int64_t edge) override;
  void configureFloatingIndicatorDockingOnSelectEdge(EdgeBlock onSelectEdge, FlagBlock onActivityChanged) override;
  void cancelFloatingIndicatorDocking() override;
  void setRecordingControlsVisible(bool visible) override;
  // The whole array is ignored when an element is not a number: each level
  // belongs to one bar, and a skipped element would move the rest to the
  // wrong bars.
  void setIndicatorLevels(platform::plist::Value levels) override;
  void show() override;
  void showStarting() override;
  void hide() override;
  void showErrorWithMessage(std::string message, std::optional<std::string> actionTitle, Block onTap) override;
  void showNoticeWithMessage(std::string message, std::optional<std::string> detail,
                             std::optional<std::string> actionTitle, Block onTap) override;
  void setMessageDismissAfter(double seconds, Block onDismiss) override;
  void setManualMessageDismissOnDismiss(Block onDismiss) override;
  void clearMessageDismiss() override;
  void setWarningWithMessage(std::optional<std::string> message) override;
  std::int64_t state() override;
  void setState(std::int64_t state) override;

  class Key {
    Key() = default;
    friend class GlobalRecordingIndicatorPanelController;
  };
  GlobalRecordingIndicatorPanelController(Key, std::shared_ptr<GlobalRecordingIndicatorPanel> panel);

 private:
  const std::shared_ptr<GlobalRecordingIndicatorPanel> globalRecordingIndicatorPanel_;
};

}  // namespace earlink
