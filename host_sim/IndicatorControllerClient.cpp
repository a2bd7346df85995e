/*
 * Wraps a controller object that the plug-in creates by name, and forwards each call as a runtime
 * message with its selector and arguments. rt::send reports whether the object answered. note
 * keeps every selector that was not answered in unanswered_, so after a run the caller can see
 * which messages the controller did not handle. Only state returns a value to the caller; every
 * other method just sends its message.
 */
#include "host_sim/IndicatorControllerClient.h"

#include <utility>

#include "host_sim/AddonLoader.h"
#include "platform/runtime/Runtime.h"

namespace rt = platform::runtime;

// Returns nullopt when the class is not found by name or the created instance is null, so each
// client built here holds a non-null controller.
std::optional<IndicatorControllerClient> IndicatorControllerClient::make(const AddonLoader& addon) {
  const rt::Class* cls = addon.classNamed("GlobalRecordingIndicatorPanelController");
  if (!cls) return std::nullopt;
  rt::Id controller = rt::createInstance(*cls);
  if (!controller) return std::nullopt;
  return IndicatorControllerClient(std::move(controller));
}

// Only failures are recorded, and a selector that fails again is appended again, so the list can
// hold duplicates.
void IndicatorControllerClient::note(bool answered, std::string_view selector) {
  if (!answered) unanswered_.emplace_back(selector);
}

void IndicatorControllerClient::configureInteractiveControls(const std::string& hotkeyName, Action onStart,
                                                             Action onCancel, Action onStop) {
  // Keeping the selector in one constant makes the sent string and the recorded string the same.
  constexpr std::string_view selector = "configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:";
  note(rt::send<void>(controller_, selector, hotkeyName, std::move(onStart), std::move(onCancel), std::move(onStop)),
       selector);
}

void IndicatorControllerClient::setRestingHotkeyName(const std::string& name) {
  note(rt::send<void>(controller_, "setRestingHotkeyName:", name), "setRestingHotkeyName:");
}

void IndicatorControllerClient::setDictationHotkeyKeys(const std::vector<std::string>& keys) {
  // Keys become a plist array in the same order; an empty vector sends an empty array.
  platform::plist::Value array = platform::plist::Value::array();
  for (const std::string& key : keys) array.push_back(key);
  note(rt::send<void>(controller_, "setDictationHotkeyKeys:", std::move(array)), "setDictationHotkeyKeys:");
}

void IndicatorControllerClient::setRestingHotkey(const std::string& chordJson) {
  // The chord JSON is sent as raw bytes with no terminator and is not parsed here.
  note(rt::send<void>(controller_, "setRestingHotkey:", platform::plist::Bytes(chordJson.begin(), chordJson.end())),
       "setRestingHotkey:");
}

void IndicatorControllerClient::setDictationPhase(std::int64_t phase) {
  note(rt::send<void>(controller_, "setDictationPhase:", phase), "setDictationPhase:");
}

void IndicatorControllerClient::setInputSource(const std::string& name, std::int64_t kind) {
  note(rt::send<void>(controller_, "setInputSourceWithName:kind:", name, kind), "setInputSourceWithName:kind:");
}

void IndicatorControllerClient::configureMenuBarMenu(SourceAction onSelectSource, FlagAction onSetFloatingIconVisible) {
  constexpr std::string_view selector = "configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:";
  note(rt::send<void>(controller_, selector, std::move(onSelectSource), std::move(onSetFloatingIconVisible)), selector);
}

void IndicatorControllerClient::setMenuBarSourceGroups(const platform::plist::Value& groups) {
  note(rt::send<void>(controller_, "setMenuBarSourceGroups:", groups), "setMenuBarSourceGroups:");
}

void IndicatorControllerClient::setFloatingIconAlwaysVisible(bool visible) {
  note(rt::send<void>(controller_, "setFloatingIconAlwaysVisible:", visible), "setFloatingIconAlwaysVisible:");
}

void IndicatorControllerClient::setFloatingIndicatorEdge(std::int64_t edge) {
  note(rt::send<void>(controller_, "setFloatingIndicatorEdge:", edge), "setFloatingIndicatorEdge:");
}

void IndicatorControllerClient::configureDocking(EdgeAction onSelectEdge, FlagAction onActivityChanged) {
  constexpr std::string_view selector = "configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:";
  note(rt::send<void>(controller_, selector, std::move(onSelectEdge), std::move(onActivityChanged)), selector);
}

void IndicatorControllerClient::setIndicatorLevels(const std::vector<double>& levels) {
  // Each level goes into the array as a double, in order.
  platform::plist::Value array = platform::plist::Value::array();
  for (double level : levels) array.push_back(level);
  note(rt::send<void>(controller_, "setIndicatorLevels:", std::move(array)), "setIndicatorLevels:");
}

void IndicatorControllerClient::show() { note(rt::send<void>(controller_, "show"), "show"); }

void IndicatorControllerClient::showStarting() { note(rt::send<void>(controller_, "showStarting"), "showStarting"); }

void IndicatorControllerClient::hide() { note(rt::send<void>(controller_, "hide"), "hide"); }

void IndicatorControllerClient::showError(const std::string& message, std::optional<std::string> actionTitle,
                                          Action onTap) {
  constexpr std::string_view selector = "showErrorWithMessage:actionTitle:onTap:";
  note(rt::send<void>(controller_, selector, message, std::move(actionTitle), std::move(onTap)), selector);
}

void IndicatorControllerClient::setMessageDismissAfter(double seconds, Action onDismiss) {
  constexpr std::string_view selector = "setMessageDismissAfter:onDismiss:";
  note(rt::send<void>(controller_, selector, seconds, std::move(onDismiss)), selector);
}

void IndicatorControllerClient::setState(std::int64_t state) {
  note(rt::send<void>(controller_, "setState:", state), "setState:");
}

// The one getter: a reply of any value counts as answered, while a missing reply is both recorded
// and returned as nullopt.
std::optional<std::int64_t> IndicatorControllerClient::state() {
  std::optional<std::int64_t> value = rt::send<std::int64_t>(controller_, "state");
  note(value.has_value(), "state");
  return value;
}
