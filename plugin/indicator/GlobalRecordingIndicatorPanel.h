#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/appkit/Panel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"
#include "plugin/hotkey/HotkeyChord.h"
#include "plugin/indicator/DictationPhase.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"
#include "plugin/indicator/GlobalRecordingIndicatorState.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"
#include "plugin/indicator/HotkeyIndicatorSlideAnimation.h"
#include "plugin/indicator/HotkeyIndicatorVisibilityRecovery.h"
#include "plugin/indicator/MenuBarSourceGroup.h"
#include "plugin/indicator/MenuBarSourceKind.h"

namespace platform {
class Button;
class Menu;
class Screen;
class View;
}  // namespace platform

namespace earlink {

class HotkeyIndicatorDismissCountdown;
class HotkeyIndicatorDisplayHandoff;
class HotkeyIndicatorDockingController;
class HotkeyIndicatorDragButton;
class HotkeyIndicatorNoticeView;
class HotkeyIndicatorPillView;
class HotkeyIndicatorScreenGeometryMonitor;
class HotkeyIndicatorStatusItem;
class HotkeyIndicatorTooltipView;
class HotkeyIndicatorTrackingView;

// The floating recording indicator: a click-through display panel on which
// the pill and the message card are drawn, two small panels laid over them
// that receive clicks and hover, the menu-bar item, and the objects that
// follow screens, the pointer, edge drags and message timers.
//
// The host decides every state change; the panel only draws the state it is
// given, keeps itself on screen while it has something to show and calls the
// host's blocks on clicks and timers. Every block handed to a notification
// centre, support object or button holds the panel weakly, so its lifetime is
// the controller's alone. Main thread only.
class GlobalRecordingIndicatorPanel final : public platform::runtime::Object {
 public:
  using State = GlobalRecordingIndicatorState;
  using Block = std::function<void()>;

  static constexpr double kVisibilityCheckDelay = 0.05;
  static constexpr double kVisibilityCheckAfterOrderInDelay = 0.15;
  static constexpr double kStateTransitionDuration = 0.1;
  static constexpr const char* kDefaultRestingHotkeyName = "fn";

  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  // The status item is in the menu bar from here on; nothing else is shown
  // until setup().
  static std::shared_ptr<GlobalRecordingIndicatorPanel> make();
  ~GlobalRecordingIndicatorPanel() override;

  GlobalRecordingIndicatorPanel(const GlobalRecordingIndicatorPanel&) = delete;
  GlobalRecordingIndicatorPanel& operator=(const GlobalRecordingIndicatorPanel&) = delete;

  // Makes the display panel, starts following screens and the pointer and
  // registers the observers; a second call does nothing.
  void setup();

  // --- The host's calls (the controller translates each selector) ---------
  void show();
  void showStarting();
  void hide();
  // Stores the state and redraws for it; nothing else is cleared.
  void setState(State state);
  void configureInteractiveControls(std::string hotkeyName, Block onStart, Block onCancel, Block onStop);
  void setRestingHotkeyName(std::string name);
  void setDictationHotkeyKeys(std::vector<std::string> keys);
  // JSON text of one chord; text that does not decode clears the chord.
  void setRestingHotkey(std::span<const std::uint8_t> json);
  void setDictationPhase(DictationPhase phase);
  void setInputSource(const std::string& name, MenuBarSourceKind kind);
  void configureMenuBarMenu(std::function<void(const std::string&)> onSelectSource,
                            std::function<void(bool)> onSetFloatingIconVisible);
  void setMenuBarSourceGroups(std::vector<MenuBarSourceGroup> groups);
  void setFloatingIconAlwaysVisible(bool alwaysVisible);
  void setFloatingIndicatorEdge(FloatingIndicatorEdge edge);
  void configureFloatingIndicatorDocking(std::function<void(FloatingIndicatorEdge)> onSelectEdge,
                                         std::function<void(bool)> onActivityChanged);
  void cancelFloatingIndicatorDocking();
  void setRecordingControlsVisible(bool visible);
  // Dropped, not remembered, while there is no pill.
  void setIndicatorLevels(const std::vector<double>& levels);
  void showError(std::string message, std::optional<std::string> actionTitle, Block onTap);
  void showNotice(std::string message, std::optional<std::string> detail, std::optional<std::string> actionTitle,
                  Block onTap);
  void setWarning(std::optional<std::string> warning);
  // Timed with `seconds`, or manual (no deadline; only the dismiss control
  // calls the block).
  void setMessageDismiss(double seconds, bool manual, Block onDismiss);
  void clearMessageDismiss();

  // --- Action selectors of the panel's own buttons and menu items ---------
  void hideFloatingIconClicked();
  void quitClicked();
  void noticeClicked();
  void messageDismissClicked();
  void restingMicrophoneClicked();
  void recordingCancelClicked();
  void recordingStopClicked();
  void positionEdgeClicked(const platform::runtime::Id& sender);

  // --- Steps the support objects, observers and tests reach ---------------
  void render(bool atOnce);
  void reposition();
  void scheduleReposition();
  // Decides between showing and hiding the display panel. `canResume` lets a
  // parked recovery try again; `needsZOrder` raises the interaction panels.
  void present(bool canResume, bool needsZOrder);
  void scheduleVisibilityCheck(bool canResume, bool needsZOrder, double delay);
  void setSessionAvailable(bool available);
  void reduceMotionDidChange();
  void setRestingMicrophoneHovered(bool hovered);
  void setNoticeInteractionHovered(bool hovered);
  void refreshRestingHoverFromPointer();
  void refreshNoticeHoverFromPointer();

  // --- Read access -------------------------------------------------------
  State state() const { return state_; }
  DictationPhase dictationPhase() const { return dictationPhase_; }
  FloatingIndicatorEdge floatingEdge() const { return floatingEdge_; }
  bool alwaysShowsFloatingIcon() const { return alwaysShowsFloatingIcon_; }
  bool recordingControlsVisible() const { return recordingControlsVisible_; }
  const std::string& restingHotkeyName() const { return restingHotkeyName_; }
  const std::optional<HotkeyChord>& restingHotkey() const { return restingHotkey_; }
  const HotkeyIndicatorMessages& messages() const { return messages_; }
  bool hasEstablishedPanel() const { return hasEstablishedPanel_; }
  bool panelIsParkedOffscreen() const { return panelIsParkedOffscreen_; }
  bool sessionAvailable() const { return sessionAvailable_; }
  bool reduceMotion() const { return reduceMotion_; }
  bool isRestingMicrophoneHovered() const { return isRestingMicrophoneHovered_; }
  bool isNoticeInteractionHovered() const { return isNoticeInteractionHovered_; }
  bool repositionScheduled() const { return repositionScheduled_; }
  std::int64_t stateTransitionGeneration() const { return stateTransitionGeneration_; }
  std::int64_t slideGeneration() const { return slideGeneration_; }
  const HotkeyIndicatorVisibilityRecovery& visibilityRecovery() const { return visibilityRecovery_; }
  const std::shared_ptr<HotkeyIndicatorSlideAnimation>& slideAnimation() const { return slideAnimation_; }
  std::size_t observerCount() const { return observerRegistrations_.size(); }

  const std::shared_ptr<platform::Panel>& panel() const { return panel_; }
  const std::shared_ptr<platform::View>& rootContentView() const { return rootContentView_; }
  const std::shared_ptr<HotkeyIndicatorStatusItem>& statusItem() const { return statusItem_; }
  const std::shared_ptr<HotkeyIndicatorPillView>& pillView() const { return pillView_; }
  const std::shared_ptr<HotkeyIndicatorNoticeView>& supplementalView() const { return supplementalView_; }
  const std::shared_ptr<HotkeyIndicatorTooltipView>& restingTooltipView() const { return restingTooltipView_; }
  const std::shared_ptr<platform::Panel>& stateInteractionPanel() const { return stateInteractionPanel_; }
  const std::shared_ptr<platform::Panel>& noticeInteractionPanel() const { return noticeInteractionPanel_; }
  const std::shared_ptr<HotkeyIndicatorDragButton>& restingMicrophoneButton() const {
    return restingMicrophoneButton_;
  }
  const std::shared_ptr<HotkeyIndicatorDragButton>& recordingCancelButton() const { return recordingCancelButton_; }
  const std::shared_ptr<HotkeyIndicatorDragButton>& recordingStopButton() const { return recordingStopButton_; }
  const std::shared_ptr<HotkeyIndicatorDragButton>& noticeInteractionButton() const {
    return noticeInteractionButton_;
  }
  const std::shared_ptr<HotkeyIndicatorDragButton>& noticeDismissButton() const { return noticeDismissButton_; }
  const std::optional<platform::Rect>& stateInteractionFrameInMainPanel() const {
    return stateInteractionFrameInMainPanel_;
  }
  const std::optional<platform::Rect>& noticeInteractionFrameInMainPanel() const {
    return noticeInteractionFrameInMainPanel_;
  }
  const std::shared_ptr<HotkeyIndicatorScreenGeometryMonitor>& screenGeometryMonitor() const {
    return screenGeometryMonitor_;
  }
  // The lazily made support objects, made on this call when missing.
  HotkeyIndicatorDisplayHandoff& displayHandoff();
  HotkeyIndicatorDockingController& dockingController();
  HotkeyIndicatorDismissCountdown& messageDismissCountdown();

  class Key {
    Key() = default;
    friend class GlobalRecordingIndicatorPanel;
  };
  explicit GlobalRecordingIndicatorPanel(Key);

 private:
  std::shared_ptr<GlobalRecordingIndicatorPanel> self();
  std::weak_ptr<GlobalRecordingIndicatorPanel> weakSelf();

  // Setup and teardown.
  void registerObservers();
  void observe(platform::NotificationCenter& center, const char* name, const void* object,
               std::function<void(GlobalRecordingIndicatorPanel&, const platform::Notification&)> handler);
  void removeObservers();
  std::shared_ptr<HotkeyIndicatorDragButton> makeInteractionButton(const std::string& action);
  std::shared_ptr<platform::Menu> makeEdgeMenu();
  void makeStateInteractionPanel(const platform::Rect& pillRect);
  void makeNoticeInteractionPanel(const platform::Rect& cardRect);
  void orderOutEverything();

  // States and rendering.
  void showWith(State state);
  void stateDidChange(State previous);
  void applyRecordingControlsToPill();
  void clearRestingHover(bool animated);
  void updateRestingTooltip();
  void hideRestingTooltip();

  // Layout.
  std::shared_ptr<platform::Screen> targetScreen();
  std::optional<platform::Rect> panelFrameOn(const std::shared_ptr<platform::Screen>& screen);
  platform::Rect usableFrameOf(const std::shared_ptr<platform::Screen>& screen);
  void placePill(const platform::Rect& pill);
  void finishLayout(platform::Size pillSize);
  void placeStateInteractionPanel(std::optional<platform::Rect> pill);
  void placeNoticeInteractionPanel(const HotkeyIndicatorNoticeView* card);
  void selectEdge(FloatingIndicatorEdge edge, const std::shared_ptr<platform::Screen>& screen);

  // Messages.
  void updateCountdownRing();
  void pauseOrResumeCountdownForHover();
  void presentMessage(State messageState);

  // Presentation and motion.
  bool hostHasVisibleWindow() const;
  void raiseInteractionPanels();
  bool slideIsRunning() const { return slideAnimation_ != nullptr; }
  bool slideToParkedIsRunning() const;
  void slide(HotkeyIndicatorSlideAnimation::Destination destination);
  void slideDidComplete(std::int64_t generation);
  void stopSlide();
  bool isCrossfading();
  void restoreAlphaUnlessSliding();
  void dockingActivityDidChange(bool active);
  std::shared_ptr<platform::Panel> makeGhostPanel(const std::shared_ptr<platform::Panel>& over);
  void handoffWillBegin();
  void handoffDidEnd(bool completed);

  struct ObserverRegistration {
    platform::NotificationCenter* center;
    platform::NotificationCenter::Token token;
  };

  std::shared_ptr<platform::Panel> panel_;
  const std::shared_ptr<HotkeyIndicatorStatusItem> statusItem_;
  std::shared_ptr<platform::View> rootContentView_;
  std::shared_ptr<HotkeyIndicatorPillView> pillView_;
  std::shared_ptr<HotkeyIndicatorNoticeView> supplementalView_;
  std::shared_ptr<platform::Panel> noticeInteractionPanel_;
  std::shared_ptr<HotkeyIndicatorTrackingView> noticeInteractionRootView_;
  std::shared_ptr<HotkeyIndicatorDragButton> noticeInteractionButton_;
  std::shared_ptr<HotkeyIndicatorDragButton> noticeDismissButton_;
  std::optional<platform::Rect> noticeInteractionFrameInMainPanel_;
  std::shared_ptr<platform::Panel> stateInteractionPanel_;
  std::shared_ptr<HotkeyIndicatorTrackingView> stateInteractionRootView_;
  std::shared_ptr<HotkeyIndicatorDragButton> restingMicrophoneButton_;
  std::shared_ptr<HotkeyIndicatorDragButton> recordingCancelButton_;
  std::shared_ptr<HotkeyIndicatorDragButton> recordingStopButton_;
  std::optional<platform::Rect> stateInteractionFrameInMainPanel_;
  std::shared_ptr<HotkeyIndicatorTooltipView> restingTooltipView_;
  std::string restingHotkeyName_ = kDefaultRestingHotkeyName;
  std::optional<HotkeyChord> restingHotkey_;
  Block restingMicrophoneAction_;
  Block recordingCancelAction_;
  Block recordingStopAction_;
  bool recordingControlsVisible_ = false;
  FloatingIndicatorEdge floatingEdge_ = FloatingIndicatorEdge::bottom;
  std::function<void(FloatingIndicatorEdge)> selectFloatingEdgeAction_;
  std::function<void(bool)> dockingActivityChanged_;
  std::shared_ptr<HotkeyIndicatorDockingController> dockingController_;
  bool alwaysShowsFloatingIcon_ = false;
  std::function<void(bool)> setFloatingIconVisibleAction_;
  std::shared_ptr<HotkeyIndicatorSlideAnimation> slideAnimation_;
  std::int64_t slideGeneration_ = 0;
  bool panelIsParkedOffscreen_ = false;
  bool isRestingMicrophoneHovered_ = false;
  std::shared_ptr<HotkeyIndicatorDismissCountdown> messageDismissCountdown_;
  bool isNoticeInteractionHovered_ = false;
  // The error, notice and warning texts with their action titles and tap
  // blocks.
  HotkeyIndicatorMessages messages_;
  bool hasEstablishedPanel_ = false;
  std::vector<ObserverRegistration> observerRegistrations_;
  bool repositionScheduled_ = false;
  const std::shared_ptr<HotkeyIndicatorScreenGeometryMonitor> screenGeometryMonitor_;
  std::shared_ptr<HotkeyIndicatorDisplayHandoff> displayHandoff_;
  bool sessionAvailable_ = true;
  bool reduceMotion_;
  std::int64_t stateTransitionGeneration_ = 0;
  HotkeyIndicatorVisibilityRecovery visibilityRecovery_;
  State state_ = State::resting;
  DictationPhase dictationPhase_ = DictationPhase::idle;
};

}  // namespace earlink
