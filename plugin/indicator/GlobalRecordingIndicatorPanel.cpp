/*
 * Builds the floating indicator's controller object: it registers a runtime class whose action
 * selectors route button and menu clicks to member functions, and it makes the display panel, the
 * two click-receiving interaction panels, their buttons and the lazily made support objects.
 * make() creates the status item and the screen geometry monitor, and setup() then builds the
 * display panel, wires the display handoff and the monitor, registers the notification observers
 * and does the first render and present. Notifications turn into reposition requests, visibility
 * checks or session changes. Host blocks stored by the configuration calls are run from the click
 * actions through callHostBlock. Every closure stored elsewhere captures only a weak pointer, so
 * it does nothing once the panel is gone.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/Color.h"
#include "platform/quartz/Layer.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelHelpers.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorPanelConfiguration.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::Point;
using platform::Rect;
using platform::Size;
using Layout = HotkeyIndicatorLayout;
using State = GlobalRecordingIndicatorState;
using indicator_panel::applySourceKind;
using indicator_panel::callHostBlock;
using indicator_panel::giveClearLayer;
using indicator_panel::orderOutIfMade;

namespace {

// Each selector is registered in runtimeClass() and set as the action of a button or menu item, so
// both places must use these same strings; the trailing colon is the one sender argument.
constexpr const char* kHideFloatingIconSelector = "hideFloatingIconClicked:";
constexpr const char* kQuitClickedSelector = "quitClicked:";
constexpr const char* kNoticeClickedSelector = "noticeClicked:";
constexpr const char* kMessageDismissClickedSelector = "messageDismissClicked:";
constexpr const char* kRestingMicrophoneClickedSelector = "restingMicrophoneClicked:";
constexpr const char* kRecordingCancelClickedSelector = "recordingCancelClicked:";
constexpr const char* kRecordingStopClickedSelector = "recordingStopClicked:";
constexpr const char* kPositionEdgeClickedSelector = "positionEdgeClicked:";

// Wraps a member-calling lambda as a runtime method; the type string describes a method that
// returns nothing and takes self, the selector and one object argument.
template <class F>
rt::MethodDefinition panelAction(const char* selector, F act) {
  return {selector, rt::implementationWithBlock([act](GlobalRecordingIndicatorPanel& self, rt::Id sender) {
            act(self, sender);
          }),
          "v24@0:8@16"};
}

// A click-receiving panel of `size` whose content view tracks the pointer.
std::pair<std::shared_ptr<platform::Panel>, std::shared_ptr<HotkeyIndicatorTrackingView>> makeInteractionPanel(
    Size size) {
  // The rect starts at the origin because it is only the content bounds; only `size` is used here,
  // and the panel's screen position is set later.
  const Rect bounds = Rect::make(0, 0, size.width, size.height);
  auto panel = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::interaction, bounds);
  auto root = HotkeyIndicatorTrackingView::make(bounds);
  // A clear layer keeps the interaction panel from drawing anything over the pill or card shown
  // beneath it on the display panel.
  giveClearLayer(*root);
  panel->setContentView(root);
  return {std::move(panel), std::move(root)};
}

}  // namespace

// --- Construction, setup and teardown ------------------------------------

const std::shared_ptr<rt::Class>& GlobalRecordingIndicatorPanel::runtimeClass() {
  // A function-local static, so the class is registered on the first call only and every panel
  // shares it; each entry maps one selector to one member call, passing the sender through only
  // for the edge item.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "GlobalRecordingIndicatorPanel",
      .superclass = rt::rootClass(),
      .methods =
          {
              panelAction(kHideFloatingIconSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.hideFloatingIconClicked(); }),
              panelAction(kQuitClickedSelector, [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.quitClicked(); }),
              panelAction(kNoticeClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.noticeClicked(); }),
              panelAction(kMessageDismissClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.messageDismissClicked(); }),
              panelAction(kRestingMicrophoneClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.restingMicrophoneClicked(); }),
              panelAction(kRecordingCancelClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.recordingCancelClicked(); }),
              panelAction(kRecordingStopClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id&) { p.recordingStopClicked(); }),
              panelAction(kPositionEdgeClickedSelector,
                          [](GlobalRecordingIndicatorPanel& p, const rt::Id& sender) { p.positionEdgeClicked(sender); }),
          },
  });
  return cls;
}

// Key's constructor is private to this class, so outside code can only build a panel here, inside
// a shared_ptr; self() and weakSelf() depend on that owner existing.
std::shared_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::make() {
  return std::make_shared<GlobalRecordingIndicatorPanel>(Key());
}

// reduceMotion_ is read once here and afterwards changes only through reduceMotionDidChange(); the
// status item is made now, which is why it is in the menu bar before setup().
GlobalRecordingIndicatorPanel::GlobalRecordingIndicatorPanel(Key)
    : Object(runtimeClass()),
      statusItem_(HotkeyIndicatorStatusItem::make()),
      screenGeometryMonitor_(HotkeyIndicatorScreenGeometryMonitor::make()),
      reduceMotion_(platform::Workspace::shared().accessibilityDisplayShouldReduceMotion()) {}

// The monitor's callback is dropped before it stops, so no last change can ask for a reposition
// while the object is being torn down.
GlobalRecordingIndicatorPanel::~GlobalRecordingIndicatorPanel() {
  screenGeometryMonitor_->setOnChange({});
  screenGeometryMonitor_->stop();
  removeObservers();
  // Nothing of the indicator may stay on screen or fire once its owner is
  // gone: every panel goes, the running slide and the timers stop.
  if (slideAnimation_) slideAnimation_->stopAnimation();
  // Resetting the pointer is what makes slideIsRunning() report false.
  slideAnimation_.reset();
  // Members are tested directly instead of going through the accessors, which would make a missing
  // object here, and weakSelf() cannot work during destruction.
  if (messageDismissCountdown_) {
    messageDismissCountdown_->setOnChange({});
    messageDismissCountdown_->clear();
  }
  if (displayHandoff_) {
    displayHandoff_->stopMonitoring();
    displayHandoff_->cancelCrossfade();
  }
  // Only a controller that already exists is cancelled; a drag in progress ends without finishing.
  if (dockingController_) dockingController_->cancel();
  // Closed, not only ordered out: the application keeps a window in its list
  // until it is closed, so a released indicator would otherwise stay alive
  // there.
  for (const auto& window : {noticeInteractionPanel_, stateInteractionPanel_, panel_}) {
    if (window) window->close();
  }
}

std::shared_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::self() {
  // shared_from_this() gives the base type, hence the cast; it needs a shared_ptr owner, which
  // make() guarantees.
  return std::static_pointer_cast<GlobalRecordingIndicatorPanel>(shared_from_this());
}

// Closures capture this weak form so that they never keep the panel alive.
std::weak_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::weakSelf() { return self(); }

void GlobalRecordingIndicatorPanel::setup() {
  // A second call finds panel_ already made and returns, so observers and monitoring are never
  // registered twice.
  if (panel_) return;
  panel_ = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::display,
                                                   Layout::kCanvasRect);
  rootContentView_ = platform::View::make(Layout::kCanvasRect);
  giveClearLayer(*rootContentView_);
  panel_->setContentView(rootContentView_);

  // Calling the accessor creates the handoff with its hooks; this must come before
  // preferredDisplayID is set below, which dereferences displayHandoff_ directly.
  displayHandoff().setPanel(panel_);

  // Screen geometry changes only request a reposition; the weak capture turns a late callback into
  // a no-op.
  screenGeometryMonitor_->setOnChange([weak = weakSelf()] {
    if (auto self = weak.lock()) self->scheduleReposition();
  });
  screenGeometryMonitor_->start();

  // Registration needs panel_, because window notifications are filtered to this panel's identity.
  registerObservers();

  // The indicator starts on the display the pointer is on.
  displayHandoff_->preferredDisplayID =
      HotkeyIndicatorDisplayHandoff::displayID(HotkeyIndicatorDisplayHandoff::screenUnderPointer());
  displayHandoff_->startMonitoring();

  // The first draw skips animation, and presenting with both flags set allows recovery and raises
  // the interaction panels.
  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::observe(
    platform::NotificationCenter& center, const char* name, const void* object,
    std::function<void(GlobalRecordingIndicatorPanel&, const platform::Notification&)> handler) {
  // Handlers run on the main queue and get the panel only while it is still alive.
  auto token = center.addObserver(
      name, object, platform::Queue::main(),
      [weak = weakSelf(), handler = std::move(handler)](const platform::Notification& notification) {
        if (auto self = weak.lock()) handler(*self, notification);
      });
  // The centre is stored with the token because removal must go to the same centre that issued it.
  observerRegistrations_.push_back({&center, token});
}

void GlobalRecordingIndicatorPanel::registerObservers() {
  using P = GlobalRecordingIndicatorPanel;
  using N = platform::Notification;
  auto& defaults = platform::NotificationCenter::defaultCenter();
  auto& workspace = platform::Workspace::shared().notificationCenter();
  // Window notifications below are limited to the display panel; a null object accepts any sender.
  const void* displayPanel = platform::notificationIdentity(*panel_);
  // Builds a handler that waits kVisibilityCheckDelay (0.05 s) and then checks visibility with the
  // given flags.
  auto check = [](bool canResume, bool needsZOrder) {
    return [canResume, needsZOrder](P& p, const N&) {
      p.scheduleVisibilityCheck(canResume, needsZOrder, kVisibilityCheckDelay);
    };
  };
  // Only this process being hidden or shown again matters, not any
  // application's.
  auto checkForOwnApplication = [](P& p, const N& n) {
    // The process identifiers are compared, so hiding or unhiding another application is ignored.
    auto application = platform::Workspace::shared().applicationOf(n);
    auto current = platform::RunningApplication::current();
    if (application && current && application->processIdentifier() == current->processIdentifier()) {
      p.scheduleVisibilityCheck(true, true, kVisibilityCheckDelay);
    }
  };
  auto session = [](bool available) {
    return [available](P& p, const N&) { p.setSessionAvailable(available); };
  };

  // The monitor is refreshed before the reposition so the reposition sees the new screen layout.
  observe(defaults, platform::kApplicationDidChangeScreenParametersNotification, nullptr, [](P& p, const N&) {
    p.screenGeometryMonitor_->refresh();
    p.scheduleReposition();
  });
  observe(defaults, platform::kWindowDidChangeScreenNotification, displayPanel,
          [](P& p, const N&) { p.scheduleReposition(); });
  observe(defaults, platform::kWindowDidChangeBackingPropertiesNotification, displayPanel, [](P& p, const N&) {
    // A backing scale change, say from 1.0 to 2.0, redraws the pill's layers at the new factor
    // before the panel is moved.
    if (p.panel_ && p.pillView_) p.pillView_->updateContentsScale(p.panel_->backingScaleFactor());
    p.scheduleReposition();
  });
  // An occlusion change or another application's activation checks visibility without resuming
  // recovery or raising panels.
  observe(defaults, platform::kWindowDidChangeOcclusionStateNotification, displayPanel, check(false, false));
  observe(defaults, platform::kWindowDidBecomeKeyNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidBecomeActiveNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidHideNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidUnhideNotification, nullptr, check(true, true));
  // A space change refreshes the geometry, moves the panel and raises the interaction panels, but
  // does not resume a parked recovery.
  observe(workspace, platform::kWorkspaceActiveSpaceDidChangeNotification, nullptr, [](P& p, const N&) {
    p.screenGeometryMonitor_->refresh();
    p.scheduleReposition();
    p.scheduleVisibilityCheck(false, true, kVisibilityCheckDelay);
  });
  observe(workspace, platform::kWorkspaceDidActivateApplicationNotification, nullptr, check(false, false));
  observe(workspace, platform::kWorkspaceDidHideApplicationNotification, nullptr, checkForOwnApplication);
  observe(workspace, platform::kWorkspaceDidUnhideApplicationNotification, nullptr, checkForOwnApplication);
  observe(workspace, platform::kWorkspaceAccessibilityDisplayOptionsDidChangeNotification, nullptr,
          [](P& p, const N&) { p.reduceMotionDidChange(); });
  // Sleep, sleeping screens and an inactive session mark the session unavailable; the three wake
  // events below mark it available again.
  observe(workspace, platform::kWorkspaceWillSleepNotification, nullptr, session(false));
  observe(workspace, platform::kWorkspaceScreensDidSleepNotification, nullptr, session(false));
  observe(workspace, platform::kWorkspaceSessionDidResignActiveNotification, nullptr, session(false));
  observe(workspace, platform::kWorkspaceDidWakeNotification, nullptr, session(true));
  observe(workspace, platform::kWorkspaceScreensDidWakeNotification, nullptr, session(true));
  observe(workspace, platform::kWorkspaceSessionDidBecomeActiveNotification, nullptr, session(true));
}

void GlobalRecordingIndicatorPanel::removeObservers() {
  for (const ObserverRegistration& registration : observerRegistrations_) {
    registration.center->removeObserver(registration.token);
  }
  // Clearing the list makes a second call do nothing and leaves observerCount() at zero.
  observerRegistrations_.clear();
}

void GlobalRecordingIndicatorPanel::orderOutEverything() {
  // The panels are only ordered out, not closed, so they can be shown again; panels never made are
  // skipped.
  orderOutIfMade(noticeInteractionPanel_);
  orderOutIfMade(stateInteractionPanel_);
  orderOutIfMade(panel_);
}

std::shared_ptr<HotkeyIndicatorDragButton> GlobalRecordingIndicatorPanel::makeInteractionButton(
    const std::string& action) {
  auto button = HotkeyIndicatorDragButton::make();
  // Each drag step is forwarded to one docking controller member; the accessor makes the
  // controller on the first drag if it is missing.
  auto forward = [weak = weakSelf()](void (HotkeyIndicatorDockingController::*step)(Point)) {
    return [weak, step](Point point) {
      if (auto self = weak.lock()) (self->dockingController().*step)(point);
    };
  };
  button->onDragBegan = forward(&HotkeyIndicatorDockingController::beginDrag);
  button->onDragMoved = forward(&HotkeyIndicatorDockingController::updateDrag);
  button->onDragEnded = forward(&HotkeyIndicatorDockingController::endDrag);
  button->setTitle("");
  button->setBordered(false);
  button->setFocusRingType(platform::FocusRingType::None);
  button->setWantsLayer(true);
  // Nearly invisible, but still hit by the pointer.
  button->layer()->setBackgroundColor(platform::Color::black(1.0 / 255.0));
  // Clicks on the button send its action selector to this panel's runtime class.
  button->setTarget(self());
  button->setAction(action);
  return button;
}

std::shared_ptr<platform::Menu> GlobalRecordingIndicatorPanel::makeEdgeMenu() {
  auto menu = platform::Menu::make();
  // Automatic enabling is off, so every item stays enabled whatever validation would decide.
  menu->setAutoenablesItems(false);
  auto item = [this](std::string title, const char* action) {
    auto entry = platform::MenuItem::make(std::move(title), action);
    entry->setTarget(self());
    return entry;
  };
  // The first item asks the host to hide the floating icon, through hideFloatingIconClicked().
  menu->addItem(item("Hide Floating Orvane Icon", kHideFloatingIconSelector));
  auto position = platform::MenuItem::make("Floating Icon Position");
  auto submenu = platform::Menu::make();
  submenu->setAutoenablesItems(false);
  for (FloatingIndicatorEdge edge : kFloatingIndicatorEdgeAllCases) {
    auto entry = item(std::string(title(edge)), kPositionEdgeClickedSelector);
    // The tag carries the edge's raw value, 0 to 2, which positionEdgeClicked() reads back; the
    // check mark follows floatingEdge_ as it is when the menu is made.
    entry->setTag(static_cast<long>(edge));
    entry->setState(edge == floatingEdge_ ? platform::ControlStateValue::On : platform::ControlStateValue::Off);
    submenu->addItem(entry);
  }
  position->setSubmenu(submenu);
  menu->addItem(position);
  menu->addItem(item("Quit Orvane", kQuitClickedSelector));
  return menu;
}

void GlobalRecordingIndicatorPanel::makeStateInteractionPanel(const Rect& pillRect) {
  // If all five objects exist nothing is rebuilt, and pillRect's size is ignored; if any one is
  // missing, the whole panel and all three buttons are made anew.
  if (stateInteractionPanel_ && stateInteractionRootView_ && restingMicrophoneButton_ && recordingCancelButton_ &&
      recordingStopButton_) {
    return;
  }
  // Any old panel is ordered out first, so it does not stay on screen when the member is replaced.
  orderOutIfMade(stateInteractionPanel_);
  std::tie(stateInteractionPanel_, stateInteractionRootView_) = makeInteractionPanel(pillRect.size);
  restingMicrophoneButton_ = makeInteractionButton(kRestingMicrophoneClickedSelector);
  // The edge menu is attached only to the resting microphone button.
  restingMicrophoneButton_->setMenu(makeEdgeMenu());
  recordingCancelButton_ = makeInteractionButton(kRecordingCancelClickedSelector);
  recordingStopButton_ = makeInteractionButton(kRecordingStopClickedSelector);
  stateInteractionRootView_->addSubview(restingMicrophoneButton_);
  stateInteractionRootView_->addSubview(recordingCancelButton_);
  stateInteractionRootView_->addSubview(recordingStopButton_);
}

void GlobalRecordingIndicatorPanel::makeNoticeInteractionPanel(const Rect& cardRect) {
  // Same all-or-nothing rule as the state panel: the card size is used only when the panel is
  // rebuilt.
  if (noticeInteractionPanel_ && noticeInteractionRootView_ && noticeInteractionButton_ && noticeDismissButton_) {
    return;
  }
  orderOutIfMade(noticeInteractionPanel_);
  std::tie(noticeInteractionPanel_, noticeInteractionRootView_) = makeInteractionPanel(cardRect.size);
  // Hover over the card is reported to the panel, which uses it for the notice hover state.
  noticeInteractionRootView_->onHoverChanged = [weak = weakSelf()](bool hovered) {
    if (auto self = weak.lock()) self->setNoticeInteractionHovered(hovered);
  };
  noticeInteractionButton_ = makeInteractionButton(kNoticeClickedSelector);
  noticeDismissButton_ = makeInteractionButton(kMessageDismissClickedSelector);
  noticeInteractionRootView_->addSubview(noticeInteractionButton_);
  noticeInteractionRootView_->addSubview(noticeDismissButton_);
}

HotkeyIndicatorDisplayHandoff& GlobalRecordingIndicatorPanel::displayHandoff() {
  // Made on the first call; the hooks read the panel's state through weak pointers, so once the
  // panel is gone they answer false, make no ghost panel and do nothing.
  if (displayHandoff_) return *displayHandoff_;
  HotkeyIndicatorDisplayHandoff::Hooks hooks;
  hooks.canCrossfade = [weak = weakSelf()] {
    auto p = weak.lock();
    // A crossfade is allowed only while resting with the icon always shown, with no slide running,
    // reduce motion off, an established panel and a display panel that is not fully transparent.
    return p && p->state_ == State::resting && p->alwaysShowsFloatingIcon_ && !p->slideIsRunning() &&
           !p->reduceMotion_ && p->hasEstablishedPanel_ && p->panel_ && p->panel_->alphaValue() > 0;
  };
  hooks.isResting = [weak = weakSelf()] {
    auto p = weak.lock();
    return p && p->state_ == State::resting;
  };
  hooks.makeGhostPanel = [weak = weakSelf()](const std::shared_ptr<platform::Panel>& over) {
    auto p = weak.lock();
    return p ? p->makeGhostPanel(over) : nullptr;
  };
  hooks.positionPanel = [weak = weakSelf()] {
    if (auto p = weak.lock()) p->reposition();
  };
  hooks.handoffWillBegin = [weak = weakSelf()] {
    if (auto p = weak.lock()) p->handoffWillBegin();
  };
  hooks.handoffDidEnd = [weak = weakSelf()](bool completed) {
    if (auto p = weak.lock()) p->handoffDidEnd(completed);
  };
  displayHandoff_ = HotkeyIndicatorDisplayHandoff::make(std::move(hooks));
  return *displayHandoff_;
}

HotkeyIndicatorDockingController& GlobalRecordingIndicatorPanel::dockingController() {
  // Made on the first call, by a drag, a cancel or this accessor.
  if (dockingController_) return *dockingController_;
  dockingController_ = HotkeyIndicatorDockingController::make();
  dockingController_->usableFrame = [weak = weakSelf()](const std::shared_ptr<platform::Screen>& screen) {
    auto p = weak.lock();
    // Without a live panel or display panel the plain visible frame is used; a null screen gives
    // an empty rect in both branches.
    if (!p || !p->panel_) return screen ? screen->visibleFrame() : Rect{};
    // Otherwise the usable frame is clipped so it stays below the menu bar of that screen's
    // visible frame.
    return screen ? Layout::belowMenuBar(p->usableFrameOf(screen), screen->visibleFrame()) : Rect{};
  };
  dockingController_->onSelectEdge = [weak = weakSelf()](FloatingIndicatorEdge edge,
                                                         const std::shared_ptr<platform::Screen>& screen) {
    if (auto p = weak.lock()) p->selectEdge(edge, screen);
  };
  dockingController_->onActivityChanged = [weak = weakSelf()](bool active) {
    if (auto p = weak.lock()) p->dockingActivityDidChange(active);
  };
  return *dockingController_;
}

HotkeyIndicatorDismissCountdown& GlobalRecordingIndicatorPanel::messageDismissCountdown() {
  if (messageDismissCountdown_) return *messageDismissCountdown_;
  messageDismissCountdown_ = HotkeyIndicatorDismissCountdown::make();
  // Each countdown change redraws the ring through updateCountdownRing().
  messageDismissCountdown_->setOnChange([weak = weakSelf()] {
    if (auto p = weak.lock()) p->updateCountdownRing();
  });
  return *messageDismissCountdown_;
}

// --- The host's configuration ----------------------------------------------

void GlobalRecordingIndicatorPanel::configureInteractiveControls(std::string hotkeyName, Block onStart,
                                                                 Block onCancel, Block onStop) {
  // The name and the start and stop blocks are copied into members before they are moved into the
  // status item and its menu below; moving first would leave the members empty. The pill's buttons
  // and the menu then run the same start and stop blocks, while cancel exists only on the pill.
  restingHotkeyName_ = hotkeyName;
  restingMicrophoneAction_ = onStart;
  recordingCancelAction_ = std::move(onCancel);
  recordingStopAction_ = onStop;
  statusItem_->setHotkeyName(std::move(hotkeyName));
  statusItem_->statusMenu()->startDictationAction = std::move(onStart);
  statusItem_->statusMenu()->stopDictationAction = std::move(onStop);
  // The pill is redrawn at once so the new controls take effect.
  render(true);
}

void GlobalRecordingIndicatorPanel::setRestingHotkeyName(std::string name) {
  // An unchanged name does nothing; the tooltip is refreshed only while the microphone button is
  // hovered.
  if (name == restingHotkeyName_) return;
  restingHotkeyName_ = name;
  statusItem_->setHotkeyName(std::move(name));
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setDictationHotkeyKeys(std::vector<std::string> keys) {
  // The keys go to the status menu only.
  statusItem_->statusMenu()->dictationHotkeyKeys = std::move(keys);
}

void GlobalRecordingIndicatorPanel::setInputSource(const std::string& name, MenuBarSourceKind kind) {
  statusItem_->setSource(name, kind);
  // Without a pill only the status item takes the new source kind.
  if (pillView_) applySourceKind(*pillView_, kind);
}

void GlobalRecordingIndicatorPanel::configureMenuBarMenu(std::function<void(const std::string&)> onSelectSource,
                                                         std::function<void(bool)> onSetFloatingIconVisible) {
  // Copied before the move for the same reason as the interactive controls: the edge menu's hide
  // item needs its own copy.
  setFloatingIconVisibleAction_ = onSetFloatingIconVisible;
  auto& menu = *statusItem_->statusMenu();
  menu.selectSourceAction = std::move(onSelectSource);
  menu.setFloatingIconVisibleAction = std::move(onSetFloatingIconVisible);
}

void GlobalRecordingIndicatorPanel::setMenuBarSourceGroups(std::vector<MenuBarSourceGroup> groups) {
  statusItem_->statusMenu()->sourceGroups = std::move(groups);
}

void GlobalRecordingIndicatorPanel::configureFloatingIndicatorDocking(
    std::function<void(FloatingIndicatorEdge)> onSelectEdge, std::function<void(bool)> onActivityChanged) {
  // Copied for positionEdgeClicked() before the original moves into the status menu.
  selectFloatingEdgeAction_ = onSelectEdge;
  dockingActivityChanged_ = std::move(onActivityChanged);
  statusItem_->statusMenu()->selectEdgeAction = std::move(onSelectEdge);
}

// Makes the controller if it is missing, then cancels.
void GlobalRecordingIndicatorPanel::cancelFloatingIndicatorDocking() { dockingController().cancel(); }

void GlobalRecordingIndicatorPanel::setIndicatorLevels(const std::vector<double>& levels) {
  if (pillView_) pillView_->setLevels(levels);
}

// --- Actions of the edge menu and the recording controls ------------------

void GlobalRecordingIndicatorPanel::hideFloatingIconClicked() { callHostBlock(setFloatingIconVisibleAction_, false); }

// Ends the whole application, passing no sender.
void GlobalRecordingIndicatorPanel::quitClicked() { platform::Application::shared()->terminate(nullptr); }

// Cancel and stop run the blocks given to configureInteractiveControls().
void GlobalRecordingIndicatorPanel::recordingCancelClicked() { callHostBlock(recordingCancelAction_); }

void GlobalRecordingIndicatorPanel::recordingStopClicked() { callHostBlock(recordingStopAction_); }

void GlobalRecordingIndicatorPanel::positionEdgeClicked(const rt::Id& sender) {
  // Only a menu item carries a tag; any other sender is ignored.
  auto item = std::dynamic_pointer_cast<platform::MenuItem>(sender);
  // Tags outside 0 to 2 are rejected, so the cast below always names a declared edge; for example
  // tag 1 selects left.
  if (!item || item->tag() < 0 || item->tag() > 2) return;
  callHostBlock(selectFloatingEdgeAction_, static_cast<FloatingIndicatorEdge>(item->tag()));
}

}  // namespace earlink
