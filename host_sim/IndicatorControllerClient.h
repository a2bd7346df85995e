#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/runtime/Object.h"

class AddonLoader;

// The host's side of "GlobalRecordingIndicatorPanelController": made by name
// through the plug-in's lookup and reached only by selector, with exactly the
// argument types its protocol declares (integers for phase, kind, edge and
// state, Booleans, doubles, optional strings, property-list arrays, bytes for
// the resting chord). A selector that no method takes is remembered, so the
// road can fail instead of printing a timeline of calls that never arrived.
// Main thread only.
class IndicatorControllerClient {
 public:
  using Action = std::function<void()>;
  using SourceAction = std::function<void(const std::string&)>;
  using FlagAction = std::function<void(bool)>;
  using EdgeAction = std::function<void(std::int64_t)>;

  // Null when the lookup does not answer the name or the class cannot be made.
  static std::optional<IndicatorControllerClient> make(const AddonLoader& addon);

  void configureInteractiveControls(const std::string& hotkeyName, Action onStart, Action onCancel, Action onStop);
  void setRestingHotkeyName(const std::string& name);
  void setDictationHotkeyKeys(const std::vector<std::string>& keys);
  void setRestingHotkey(const std::string& chordJson);
  void setDictationPhase(std::int64_t phase);
  void setInputSource(const std::string& name, std::int64_t kind);
  void configureMenuBarMenu(SourceAction onSelectSource, FlagAction onSetFloatingIconVisible);
  void setMenuBarSourceGroups(const platform::plist::Value& groups);
  void setFloatingIconAlwaysVisible(bool visible);
  void setFloatingIndicatorEdge(std::int64_t edge);
  void configureDocking(EdgeAction onSelectEdge, FlagAction onActivityChanged);
  void setIndicatorLevels(const std::vector<double>& levels);
  void show();
  void showStarting();
  void hide();
  void showError(const std::string& message, std::optional<std::string> actionTitle, Action onTap);
  void setMessageDismissAfter(double seconds, Action onDismiss);
  void setState(std::int64_t state);
  std::optional<std::int64_t> state();

  // Drops the host's only reference: the controller goes away.
  void release() { controller_.reset(); }
  // The selectors no method answered, in order.
  const std::vector<std::string>& unanswered() const { return unanswered_; }

 private:
  explicit IndicatorControllerClient(platform::runtime::Id controller) : controller_(std::move(controller)) {}
  void note(bool answered, std::string_view selector);

  platform::runtime::Id controller_;
  std::vector<std::string> unanswered_;
};
