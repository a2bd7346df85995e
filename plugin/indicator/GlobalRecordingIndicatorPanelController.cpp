/*
 * Exposes the recording-indicator panel to the host as the runtime class
 * "GlobalRecordingIndicatorPanelController". runtimeClass() registers the protocol and then the
 * class once, binding each selector to a lambda that calls the same-named member. Each member
 * forwards to the one panel the controller holds. Raw integers pass through the *FromRawValue
 * converters, and a rejected value leaves the panel untouched. plist arrays are turned into
 * vectors on an all-or-nothing basis, and the host's edge block is wrapped so the panel can hand
 * it a typed edge.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanelController.h"

#include <utility>
#include <vector>

#include "platform/runtime/Runtime.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

namespace earlink {

namespace rt = platform::runtime;
namespace plist = platform::plist;

namespace {

// Builds one method entry from a selector, the lambda made into an implementation block, and its
// type encoding. The helper takes the encoding before the block, but the definition stores
// selector, implementation, then encoding.
template <class F>
rt::MethodDefinition controllerMethod(std::string selector, std::string encoding, F block) {
  return {std::move(selector), rt::implementationWithBlock(std::move(block)), std::move(encoding)};
}

// The host's edge block takes the raw value. An empty host block stays empty,
// so that the panel still tells a missing block from a set one.
std::function<void(FloatingIndicatorEdge)> edgeAction(GlobalRecordingIndicatorPanelControllerProtocol::EdgeBlock host) {
  if (!host) return {};
  // The wrapper owns the host block and passes the enumerator's underlying integer, so the host
  // only ever sees raw values.
  return [host = std::move(host)](FloatingIndicatorEdge edge) { host(static_cast<std::int64_t>(edge)); };
}

// All elements or nothing.
std::optional<std::vector<std::string>> stringElements(const plist::Value& array) {
  // A non-array gives nullopt, so the caller makes no panel call at all.
  if (!array.is_array()) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(array.size());
  for (const plist::Value& element : array) {
    std::optional<std::string> text = plist::asString(element);
    // One non-string element discards everything, e.g. ["⌘", 5, "K"] yields nullopt and the panel
    // keeps its previous keys. An empty array yields an engaged empty vector, which is still
    // passed on.
    if (!text) return std::nullopt;
    strings.push_back(std::move(*text));
  }
  return strings;
}

// Follows the same rule as stringElements, using plist::asDouble per element. For example, [0.2,
// "x", 0.5] yields nullopt, while [] yields an empty list that reaches the panel.
std::optional<std::vector<double>> numberElements(const plist::Value& array) {
  if (!array.is_array()) return std::nullopt;
  std::vector<double> numbers;
  numbers.reserve(array.size());
  for (const plist::Value& element : array) {
    std::optional<double> number = plist::asDouble(element);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

}  // namespace

// The function-local static runs the registration lambda exactly once, on the first call, even if
// several calls race. Later calls return the same class.
const std::shared_ptr<rt::Class>& GlobalRecordingIndicatorPanelController::runtimeClass() {
  using Self = GlobalRecordingIndicatorPanelController;
  static const std::shared_ptr<rt::Class> cls = [] {
    // The protocol is registered before the class because the class adopts it by name in its
    // descriptor.
    rt::registerProtocol(kGlobalRecordingIndicatorPanelControllerProtocolName, {"NSObject"});
    return rt::registerClass(
        {
            .name = "GlobalRecordingIndicatorPanelController",
            .superclass = rt::rootClass(),
            .protocols = {kGlobalRecordingIndicatorPanelControllerProtocolName},
            .methods =
                {
                    controllerMethod(
                        "configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", "v48@0:8@16@?24@?32@?40",
                        [](Self& self, std::string name, Block onStart, Block onCancel, Block onStop) {
                          // Encodings use the Objective-C type-encoding form: return type, total
                          // frame size, then each argument with its offset. Here
                          // "v48@0:8@16@?24@?32@?40" means void, 48 bytes, self at 0, selector at
                          // 8, the name object at 16, and three blocks at 24, 32 and 40.
                          self.configureInteractiveControlsWithHotkeyName(std::move(name), std::move(onStart),
                                                                          std::move(onCancel), std::move(onStop));
                        }),
                    controllerMethod("setRestingHotkeyName:", "v24@0:8@16",
                                     [](Self& self, std::string name) { self.setRestingHotkeyName(std::move(name)); }),
                    controllerMethod(
                        "setDictationHotkeyKeys:", "v24@0:8@16",
                        [](Self& self, plist::Value keys) { self.setDictationHotkeyKeys(std::move(keys)); }),
                    controllerMethod(
                        "setRestingHotkey:", "v24@0:8@16",
                        [](Self& self, plist::Bytes chordJson) { self.setRestingHotkey(std::move(chordJson)); }),
                    controllerMethod("setDictationPhase:", "v24@0:8q16",
                                     [](Self& self, std::int64_t phase) { self.setDictationPhase(phase); }),
                    controllerMethod("setInputSourceWithName:kind:", "v32@0:8@16q24",
                                     [](Self& self, std::string name, std::int64_t kind) {
                                       // "q24" carries kind as a signed 64-bit integer. The
                                       // lambdas never validate raw values; the members do.
                                       self.setInputSourceWithName(std::move(name), kind);
                                     }),
                    controllerMethod("configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:", "v32@0:8@?16@?24",
                                     [](Self& self, SourceBlock onSelectSource, FlagBlock onSetFloatingIconVisible) {
                                       // Both blocks go through unchanged. An empty one stays
                                       // empty, as the panel expects.
                                       self.configureMenuBarMenuOnSelectSource(std::move(onSelectSource),
                                                                               std::move(onSetFloatingIconVisible));
                                     }),
                    controllerMethod(
                        "setMenuBarSourceGroups:", "v24@0:8@16",
                        [](Self& self, plist::Value groups) { self.setMenuBarSourceGroups(std::move(groups)); }),
                    controllerMethod(
                        "setFloatingIconAlwaysVisible:", "v20@0:8c16",
                        [](Self& self, bool alwaysVisible) { self.setFloatingIconAlwaysVisible(alwaysVisible); }),
                    controllerMethod("setFloatingIndicatorEdge:", "v24@0:8q16",
                                     [](Self& self, std::int64_t edge) { self.setFloatingIndicatorEdge(edge); }),
                    controllerMethod(
                        "configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:", "v32@0:8@?16@?24",
                        [](Self& self, EdgeBlock onSelectEdge, FlagBlock onActivityChanged) {
                          // The edge block is still raw-valued at this point; the member wraps it
                          // with edgeAction before the panel gets it.
                          self.configureFloatingIndicatorDockingOnSelectEdge(std::move(onSelectEdge),
                                                                             std::move(onActivityChanged));
                        }),
                    controllerMethod("cancelFloatingIndicatorDocking", "v16@0:8",
                                     [](Self& self) { self.cancelFloatingIndicatorDocking(); }),
                    controllerMethod("setRecordingControlsVisible:", "v20@0:8c16",
                                     [](Self& self, bool visible) { self.setRecordingControlsVisible(visible); }),
                    controllerMethod(
                        "setIndicatorLevels:", "v24@0:8@16",
                        [](Self& self, plist::Value levels) { self.setIndicatorLevels(std::move(levels)); }),
                    controllerMethod("show", "v16@0:8", [](Self& self) { self.show(); }),
                    controllerMethod("showStarting", "v16@0:8", [](Self& self) { self.showStarting(); }),
                    controllerMethod("hide", "v16@0:8", [](Self& self) { self.hide(); }),
                    controllerMethod(
                        "showErrorWithMessage:actionTitle:onTap:", "v40@0:8@16@24@?32",
                        [](Self& self, std::string message, std::optional<std::string> actionTitle, Block onTap) {
                          self.showErrorWithMessage(std::move(message), std::move(actionTitle), std::move(onTap));
                        }),
                    controllerMethod("showNoticeWithMessage:detail:actionTitle:onTap:", "v48@0:8@16@24@32@?40",
                                     [](Self& self, std::string message, std::optional<std::string> detail,
                                        std::optional<std::string> actionTitle, Block onTap) {
                                       self.showNoticeWithMessage(std::move(message), std::move(detail),
                                                                  std::move(actionTitle), std::move(onTap));
                                     }),
                    controllerMethod("setMessageDismissAfter:onDismiss:", "v32@0:8d16@?24",
                                     [](Self& self, double seconds, Block onDismiss) {
                                       // "d16" puts the seconds as a double at offset 16, with the
                                       // dismiss block at 24, for a 32-byte frame.
                                       self.setMessageDismissAfter(seconds, std::move(onDismiss));
                                     }),
                    controllerMethod("setManualMessageDismissOnDismiss:", "v24@0:8@?16",
                                     [](Self& self, Block onDismiss) {
                                       self.setManualMessageDismissOnDismiss(std::move(onDismiss));
                                     }),
                    controllerMethod("clearMessageDismiss", "v16@0:8", [](Self& self) { self.clearMessageDismiss(); }),
                    controllerMethod("setWarningWithMessage:", "v24@0:8@16",
                                     [](Self& self, std::optional<std::string> message) {
                                       self.setWarningWithMessage(std::move(message));
                                     }),
                    controllerMethod("state", "q16@0:8", [](Self& self) { return self.state(); }),
                    controllerMethod("setState:", "v24@0:8q16",
                                     [](Self& self, std::int64_t state) { self.setState(state); }),
                },
            .init = []() -> rt::Id { return GlobalRecordingIndicatorPanelController::make(); },
        });
  }();
  // Returns a reference to the static, which stays valid for the rest of the program.
  return cls;
}

// Key's constructor is private and only this class is its friend. std::make_shared inside make()
// can therefore call this public constructor, while outside code cannot. The base Object is bound
// to the registered runtime class.
GlobalRecordingIndicatorPanelController::GlobalRecordingIndicatorPanelController(
    Key, std::shared_ptr<GlobalRecordingIndicatorPanel> panel)
    : Object(runtimeClass()), globalRecordingIndicatorPanel_(std::move(panel)) {}

std::shared_ptr<GlobalRecordingIndicatorPanelController> GlobalRecordingIndicatorPanelController::make() {
  // The panel is created before the controller, so the const member is never null.
  auto controller =
      std::make_shared<GlobalRecordingIndicatorPanelController>(Key(), GlobalRecordingIndicatorPanel::make());
  // setup() runs once, after the controller owns the panel and before make() returns. No host call
  // can reach an un-set-up panel.
  controller->globalRecordingIndicatorPanel_->setup();
  return controller;
}

// Destroying the controller drops its reference to the panel. Anyone who copied the pointer from
// globalRecordingIndicatorPanel() keeps the panel alive beyond this.
GlobalRecordingIndicatorPanelController::~GlobalRecordingIndicatorPanelController() = default;

void GlobalRecordingIndicatorPanelController::configureInteractiveControlsWithHotkeyName(std::string hotkeyName,
                                                                                         Block onStart, Block onCancel,
                                                                                         Block onStop) {
  globalRecordingIndicatorPanel_->configureInteractiveControls(std::move(hotkeyName), std::move(onStart),
                                                               std::move(onCancel), std::move(onStop));
}

void GlobalRecordingIndicatorPanelController::setRestingHotkeyName(std::string name) {
  globalRecordingIndicatorPanel_->setRestingHotkeyName(std::move(name));
}

void GlobalRecordingIndicatorPanelController::setDictationHotkeyKeys(plist::Value keys) {
  // A rejected array makes no call, so the keys last set stay in place.
  if (auto strings = stringElements(keys)) globalRecordingIndicatorPanel_->setDictationHotkeyKeys(std::move(*strings));
}

void GlobalRecordingIndicatorPanelController::setRestingHotkey(plist::Bytes chordJson) {
  // The JSON bytes are handed over unparsed; any decoding or rejection happens inside the panel.
  globalRecordingIndicatorPanel_->setRestingHotkey(chordJson);
}

void GlobalRecordingIndicatorPanelController::setDictationPhase(std::int64_t phase) {
  // A raw value that dictationPhaseFromRawValue rejects is dropped silently, and the panel keeps
  // its current phase.
  if (auto known = dictationPhaseFromRawValue(phase)) globalRecordingIndicatorPanel_->setDictationPhase(*known);
}

void GlobalRecordingIndicatorPanelController::setInputSourceWithName(std::string name, std::int64_t kind) {
  // Both the name and the kind are dropped together when the kind is rejected, so the name never
  // shows against a stale kind.
  if (auto known = menuBarSourceKindFromRawValue(kind)) globalRecordingIndicatorPanel_->setInputSource(name, *known);
}

void GlobalRecordingIndicatorPanelController::configureMenuBarMenuOnSelectSource(SourceBlock onSelectSource,
                                                                                 FlagBlock onSetFloatingIconVisible) {
  globalRecordingIndicatorPanel_->configureMenuBarMenu(std::move(onSelectSource), std::move(onSetFloatingIconVisible));
}

void GlobalRecordingIndicatorPanelController::setMenuBarSourceGroups(plist::Value groups) {
  // Unlike the other array setters, nothing here gates the call: the panel always receives
  // whatever decodeList produces for the value.
  globalRecordingIndicatorPanel_->setMenuBarSourceGroups(MenuBarSourceGroup::decodeList(groups));
}

void GlobalRecordingIndicatorPanelController::setFloatingIconAlwaysVisible(bool alwaysVisible) {
  globalRecordingIndicatorPanel_->setFloatingIconAlwaysVisible(alwaysVisible);
}

void GlobalRecordingIndicatorPanelController::setFloatingIndicatorEdge(std::int64_t edge) {
  // An edge the converter rejects leaves the current edge as it is.
  if (auto known = floatingIndicatorEdgeFromRawValue(edge))
    globalRecordingIndicatorPanel_->setFloatingIndicatorEdge(*known);
}

void GlobalRecordingIndicatorPanelController::configureFloatingIndicatorDockingOnSelectEdge(
    EdgeBlock onSelectEdge, FlagBlock onActivityChanged) {
  // edgeAction keeps an empty host block empty, so the panel can still tell that no edge callback
  // was set.
  globalRecordingIndicatorPanel_->configureFloatingIndicatorDocking(edgeAction(std::move(onSelectEdge)),
                                                                    std::move(onActivityChanged));
}

void GlobalRecordingIndicatorPanelController::cancelFloatingIndicatorDocking() {
  globalRecordingIndicatorPanel_->cancelFloatingIndicatorDocking();
}

void GlobalRecordingIndicatorPanelController::setRecordingControlsVisible(bool visible) {
  globalRecordingIndicatorPanel_->setRecordingControlsVisible(visible);
}

void GlobalRecordingIndicatorPanelController::setIndicatorLevels(plist::Value levels) {
  // A rejected array makes no call, so the bars keep their last levels.
  if (auto numbers = numberElements(levels)) globalRecordingIndicatorPanel_->setIndicatorLevels(*numbers);
}

void GlobalRecordingIndicatorPanelController::show() { globalRecordingIndicatorPanel_->show(); }

void GlobalRecordingIndicatorPanelController::showStarting() { globalRecordingIndicatorPanel_->showStarting(); }

void GlobalRecordingIndicatorPanelController::hide() { globalRecordingIndicatorPanel_->hide(); }

void GlobalRecordingIndicatorPanelController::showErrorWithMessage(std::string message,
                                                                   std::optional<std::string> actionTitle,
                                                                   Block onTap) {
  globalRecordingIndicatorPanel_->showError(std::move(message), std::move(actionTitle), std::move(onTap));
}

void GlobalRecordingIndicatorPanelController::showNoticeWithMessage(std::string message,
                                                                    std::optional<std::string> detail,
                                                                    std::optional<std::string> actionTitle,
                                                                    Block onTap) {
  globalRecordingIndicatorPanel_->showNotice(std::move(message), std::move(detail), std::move(actionTitle),
                                             std::move(onTap));
}

void GlobalRecordingIndicatorPanelController::setMessageDismissAfter(double seconds, Block onDismiss) {
  // Selects a timed dismiss: the false flag marks it as not manual, and seconds sets the delay.
  globalRecordingIndicatorPanel_->setMessageDismiss(seconds, false, std::move(onDismiss));
}

void GlobalRecordingIndicatorPanelController::setManualMessageDismissOnDismiss(Block onDismiss) {
  // Selects a manual dismiss through the same panel call: the seconds are 0 and the flag is true.
  // Only the flag separates the two modes.
  globalRecordingIndicatorPanel_->setMessageDismiss(0, true, std::move(onDismiss));
}

void GlobalRecordingIndicatorPanelController::clearMessageDismiss() {
  // Removes whichever dismiss mode was set last, timed or manual.
  globalRecordingIndicatorPanel_->clearMessageDismiss();
}

void GlobalRecordingIndicatorPanelController::setWarningWithMessage(std::optional<std::string> message) {
  globalRecordingIndicatorPanel_->setWarning(std::move(message));
}

std::int64_t GlobalRecordingIndicatorPanelController::state() {
  // Returns the enumerator's underlying integer, the same raw form setState accepts.
  return static_cast<std::int64_t>(globalRecordingIndicatorPanel_->state());
}

void GlobalRecordingIndicatorPanelController::setState(std::int64_t state) {
  // A raw state the converter rejects is ignored, so the host cannot put the panel into an
  // undefined state.
  if (auto known = globalRecordingIndicatorStateFromRawValue(state)) globalRecordingIndicatorPanel_->setState(*known);
}

}  // namespace earlink
