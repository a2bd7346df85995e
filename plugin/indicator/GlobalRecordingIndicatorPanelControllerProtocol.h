#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Plist.h"

// What the host application sees of the recording indicator: the runtime
// class "GlobalRecordingIndicatorPanelController" adopts
// "GlobalRecordingIndicatorPanelControllerProtocol" (which inherits
// "NSObject"). The host creates the class by name and either casts the
// instance to this interface or sends the selectors named below with exactly
// these types: signed 64-bit integers for the enumerations' raw values, bool,
// double, std::string, std::optional<std::string> where the host may pass
// none, platform::plist::Value for arrays, platform::plist::Bytes for data,
// and the block types below (an empty block stands for none). Every call
// comes on the host's main thread; every block is called there.
namespace earlink {

inline constexpr const char* kGlobalRecordingIndicatorPanelControllerProtocolName =
    "GlobalRecordingIndicatorPanelControllerProtocol";

class GlobalRecordingIndicatorPanelControllerProtocol {
 public:
  using Block = std::function<void()>;
  using SourceBlock = std::function<void(const std::string& identifier)>;
  using FlagBlock = std::function<void(bool)>;
  // The raw value of the chosen edge (0 bottom, 1 left, 2 right).
  using EdgeBlock = std::function<void(std::int64_t edge)>;

  virtual ~GlobalRecordingIndicatorPanelControllerProtocol() = default;

  // "configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:"
  virtual void configureInteractiveControlsWithHotkeyName(std::string hotkeyName, Block onStart, Block onCancel,
                                                          Block onStop) = 0;
  // "setRestingHotkeyName:"
  virtual void setRestingHotkeyName(std::string name) = 0;
  // "setDictationHotkeyKeys:": an array of strings.
  virtual void setDictationHotkeyKeys(platform::plist::Value keys) = 0;
  // "setRestingHotkey:": the JSON text of one hotkey chord.
  virtual void setRestingHotkey(platform::plist::Bytes chordJson) = 0;
  // "setDictationPhase:": 0 idle ... 4 finishing.
  virtual void setDictationPhase(std::int64_t phase) = 0;
  // "setInputSourceWithName:kind:": 0 earbuds, 1 device microphone.
  virtual void setInputSourceWithName(std::string name, std::int64_t kind) = 0;
  // "configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:"
  virtual void configureMenuBarMenuOnSelectSource(SourceBlock onSelectSource, FlagBlock onSetFloatingIconVisible) = 0;
  // "setMenuBarSourceGroups:": an array of group dictionaries.
  virtual void setMenuBarSourceGroups(platform::plist::Value groups) = 0;
  // "setFloatingIconAlwaysVisible:"
  virtual void setFloatingIconAlwaysVisible(bool alwaysVisible) = 0;
  // "setFloatingIndicatorEdge:": 0 bottom, 1 left, 2 right.
  virtual void setFloatingIndicatorEdge(std::int64_t edge) = 0;
  // "configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:"
  virtual void configureFloatingIndicatorDockingOnSelectEdge(EdgeBlock onSelectEdge, FlagBlock onActivityChanged) = 0;
  // "cancelFloatingIndicatorDocking"
  virtual void cancelFloatingIndicatorDocking() = 0;
  // "setRecordingControlsVisible:"
  virtual void setRecordingControlsVisible(bool visible) = 0;
  // "setIndicatorLevels:": an array of numbers.
  virtual void setIndicatorLevels(platform::plist::Value levels) = 0;
  // "show"
  virtual void show() = 0;
  // "showStarting"
  virtual void showStarting() = 0;
  // "hide"
  virtual void hide() = 0;
  // "showErrorWithMessage:actionTitle:onTap:"
  virtual void showErrorWithMessage(std::string message, std::optional<std::string> actionTitle, Block onTap) = 0;
  // "showNoticeWithMessage:detail:actionTitle:onTap:"
  virtual void showNoticeWithMessage(std::string message, std::optional<std::string> detail,
                                     std::optional<std::string> actionTitle, Block onTap) = 0;
  // "setMessageDismissAfter:onDismiss:": seconds.
  virtual void setMessageDismissAfter(double seconds, Block onDismiss) = 0;
  // "setManualMessageDismissOnDismiss:"
  virtual void setManualMessageDismissOnDismiss(Block onDismiss) = 0;
  // "clearMessageDismiss"
  virtual void clearMessageDismiss() = 0;
  // "setWarningWithMessage:"
  virtual void setWarningWithMessage(std::optional<std::string> message) = 0;
  // "state": 0 resting, 1 recording, 2 processing, 3 failed, 4 notice,
  // 5 starting.
  virtual std::int64_t state() = 0;
  // "setState:"
  virtual void setState(std::int64_t state) = 0;
};

}  // namespace earlink
