#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <cmath>
#include <tuple>
#include <utility>

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/quartz/Layer.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPanelConfiguration.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorStateRules.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorTemplateImage.h"
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Point;
using platform::Rect;
using platform::Size;
using Layout = HotkeyIndicatorLayout;
using Rules = HotkeyIndicatorStateRules;
using Destination = HotkeyIndicatorSlideAnimation::Destination;
using State = GlobalRecordingIndicatorState;

namespace {

constexpr const char* kHideFloatingIconSelector = "hideFloatingIconClicked:";
constexpr const char* kQuitClickedSelector = "quitClicked:";
constexpr const char* kNoticeClickedSelector = "noticeClicked:";
constexpr const char* kMessageDismissClickedSelector = "messageDismissClicked:";
constexpr const char* kRestingMicrophoneClickedSelector = "restingMicrophoneClicked:";
constexpr const char* kRecordingCancelClickedSelector = "recordingCancelClicked:";
constexpr const char* kRecordingStopClickedSelector = "recordingStopClicked:";
constexpr const char* kPositionEdgeClickedSelector = "positionEdgeClicked:";

template <class F>
rt::MethodDefinition panelAction(const char* selector, F act) {
  return {selector, rt::implementationWithBlock([act](GlobalRecordingIndicatorPanel& self, rt::Id sender) {
            act(self, sender);
          }),
          "v24@0:8@16"};
}

// Host blocks are called from a copy: a block that hands the panel a new
// block for its own slot must not be destroyed while it runs.
template <class Fn, class... Args>
void callHostBlock(const Fn& block, Args&&... args) {
  if (!block) return;
  Fn copy = block;
  copy(std::forward<Args>(args)...);
}

void applySourceKind(HotkeyIndicatorPillView& pill, MenuBarSourceKind kind) {
  pill.setSourceKind(kind);
  setTemplateImage(*pill.restingLogoIcon(), HotkeyIndicatorPillView::restingLogoImageName(kind));
  pill.updateSplashOpacity();
}

CGFloat distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// True when a point in window coordinates falls in the window's content view.
bool pointerIsOver(const platform::Window& window) {
  const auto& content = window.contentView();
  if (!content) return false;
  const Point inWindow = window.convertPointFromScreen(platform::Event::mouseLocation());
  return content->bounds().containsPoint(content->convertPointFromView(inWindow, nullptr));
}

void orderOutIfMade(const std::shared_ptr<platform::Panel>& panel) {
  if (panel) panel->orderOut(nullptr);
}

// The indicator's panels draw nothing of their own behind their views.
void giveClearLayer(platform::View& view) {
  view.setWantsLayer(true);
  view.layer()->setBackgroundColor(platform::Color::clear());
}

// A click-receiving panel of `size` whose content view tracks the pointer.
std::pair<std::shared_ptr<platform::Panel>, std::shared_ptr<HotkeyIndicatorTrackingView>> makeInteractionPanel(
    Size size) {
  const Rect bounds = Rect::make(0, 0, size.width, size.height);
  auto panel = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::interaction, bounds);
  auto root = HotkeyIndicatorTrackingView::make(bounds);
  giveClearLayer(*root);
  panel->setContentView(root);
  return {std::move(panel), std::move(root)};
}

}  // namespace

// --- Construction, setup and teardown ------------------------------------

const std::shared_ptr<rt::Class>& GlobalRecordingIndicatorPanel::runtimeClass() {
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

std::shared_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::make() {
  return std::make_shared<GlobalRecordingIndicatorPanel>(Key());
}

GlobalRecordingIndicatorPanel::GlobalRecordingIndicatorPanel(Key)
    : Object(runtimeClass()),
      statusItem_(HotkeyIndicatorStatusItem::make()),
      screenGeometryMonitor_(HotkeyIndicatorScreenGeometryMonitor::make()),
      reduceMotion_(platform::Workspace::shared().accessibilityDisplayShouldReduceMotion()) {}

GlobalRecordingIndicatorPanel::~GlobalRecordingIndicatorPanel() {
  screenGeometryMonitor_->setOnChange({});
  screenGeometryMonitor_->stop();
  removeObservers();
  // Nothing of the indicator may stay on screen or fire once its owner is
  // gone: every panel goes, the running slide and the timers stop.
  if (slideAnimation_) slideAnimation_->stopAnimation();
  slideAnimation_.reset();
  if (messageDismissCountdown_) {
    messageDismissCountdown_->setOnChange({});
    messageDismissCountdown_->clear();
  }
  if (displayHandoff_) {
    displayHandoff_->stopMonitoring();
    displayHandoff_->cancelCrossfade();
  }
  if (dockingController_) dockingController_->cancel();
  // Closed, not only ordered out: the application keeps a window in its list
  // until it is closed, so a released indicator would otherwise stay alive
  // there.
  for (const auto& window : {noticeInteractionPanel_, stateInteractionPanel_, panel_}) {
    if (window) window->close();
  }
}

std::shared_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::self() {
  return std::static_pointer_cast<GlobalRecordingIndicatorPanel>(shared_from_this());
}

std::weak_ptr<GlobalRecordingIndicatorPanel> GlobalRecordingIndicatorPanel::weakSelf() { return self(); }

void GlobalRecordingIndicatorPanel::setup() {
  if (panel_) return;
  panel_ = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::display,
                                                   Layout::kCanvasRect);
  rootContentView_ = platform::View::make(Layout::kCanvasRect);
  giveClearLayer(*rootContentView_);
  panel_->setContentView(rootContentView_);

  displayHandoff().setPanel(panel_);

  screenGeometryMonitor_->setOnChange([weak = weakSelf()] {
    if (auto self = weak.lock()) self->scheduleReposition();
  });
  screenGeometryMonitor_->start();

  registerObservers();

  displayHandoff_->preferredDisplayID =
      HotkeyIndicatorDisplayHandoff::displayID(HotkeyIndicatorDisplayHandoff::screenUnderPointer());
  displayHandoff_->startMonitoring();

  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::observe(
    platform::NotificationCenter& center, const char* name, const void* object,
    std::function<void(GlobalRecordingIndicatorPanel&, const platform::Notification&)> handler) {
  auto token = center.addObserver(
      name, object, platform::Queue::main(),
      [weak = weakSelf(), handler = std::move(handler)](const platform::Notification& notification) {
        if (auto self = weak.lock()) handler(*self, notification);
      });
  observerRegistrations_.push_back({&center, token});
}

void GlobalRecordingIndicatorPanel::registerObservers() {
  using P = GlobalRecordingIndicatorPanel;
  using N = platform::Notification;
  auto& defaults = platform::NotificationCenter::defaultCenter();
  auto& workspace = platform::Workspace::shared().notificationCenter();
  const void* displayPanel = platform::notificationIdentity(*panel_);
  auto check = [](bool canResume, bool needsZOrder) {
    return [canResume, needsZOrder](P& p, const N&) {
      p.scheduleVisibilityCheck(canResume, needsZOrder, kVisibilityCheckDelay);
    };
  };
  // Only this process being hidden or shown again matters, not any
  // application's.
  auto checkForOwnApplication = [](P& p, const N& n) {
    auto application = platform::Workspace::shared().applicationOf(n);
    auto current = platform::RunningApplication::current();
    if (application && current && application->processIdentifier() == current->processIdentifier()) {
      p.scheduleVisibilityCheck(true, true, kVisibilityCheckDelay);
    }
  };
  auto session = [](bool available) {
    return [available](P& p, const N&) { p.setSessionAvailable(available); };
  };

  observe(defaults, platform::kApplicationDidChangeScreenParametersNotification, nullptr, [](P& p, const N&) {
    p.screenGeometryMonitor_->refresh();
    p.scheduleReposition();
  });
  observe(defaults, platform::kWindowDidChangeScreenNotification, displayPanel,
          [](P& p, const N&) { p.scheduleReposition(); });
  observe(defaults, platform::kWindowDidChangeBackingPropertiesNotification, displayPanel, [](P& p, const N&) {
    if (p.panel_ && p.pillView_) p.pillView_->updateContentsScale(p.panel_->backingScaleFactor());
    p.scheduleReposition();
  });
  observe(defaults, platform::kWindowDidChangeOcclusionStateNotification, displayPanel, check(false, false));
  observe(defaults, platform::kWindowDidBecomeKeyNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidBecomeActiveNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidHideNotification, nullptr, check(true, true));
  observe(defaults, platform::kApplicationDidUnhideNotification, nullptr, check(true, true));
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
  observerRegistrations_.clear();
}

void GlobalRecordingIndicatorPanel::orderOutEverything() {
  orderOutIfMade(noticeInteractionPanel_);
  orderOutIfMade(stateInteractionPanel_);
  orderOutIfMade(panel_);
}

std::shared_ptr<HotkeyIndicatorDragButton> GlobalRecordingIndicatorPanel::makeInteractionButton(
    const std::string& action) {
  auto button = HotkeyIndicatorDragButton::make();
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
  button->setTarget(self());
  button->setAction(action);
  return button;
}

std::shared_ptr<platform::Menu> GlobalRecordingIndicatorPanel::makeEdgeMenu() {
  auto menu = platform::Menu::make();
  menu->setAutoenablesItems(false);
  auto item = [this](std::string title, const char* action) {
    auto entry = platform::MenuItem::make(std::move(title), action);
    entry->setTarget(self());
    return entry;
  };
  menu->addItem(item("Hide Floating Orvane Icon", kHideFloatingIconSelector));
  auto position = platform::MenuItem::make("Floating Icon Position");
  auto submenu = platform::Menu::make();
  submenu->setAutoenablesItems(false);
  for (FloatingIndicatorEdge edge : kFloatingIndicatorEdgeAllCases) {
    auto entry = item(std::string(title(edge)), kPositionEdgeClickedSelector);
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
  if (stateInteractionPanel_ && stateInteractionRootView_ && restingMicrophoneButton_ && recordingCancelButton_ &&
      recordingStopButton_) {
    return;
  }
  orderOutIfMade(stateInteractionPanel_);
  std::tie(stateInteractionPanel_, stateInteractionRootView_) = makeInteractionPanel(pillRect.size);
  restingMicrophoneButton_ = makeInteractionButton(kRestingMicrophoneClickedSelector);
  restingMicrophoneButton_->setMenu(makeEdgeMenu());
  recordingCancelButton_ = makeInteractionButton(kRecordingCancelClickedSelector);
  recordingStopButton_ = makeInteractionButton(kRecordingStopClickedSelector);
  stateInteractionRootView_->addSubview(restingMicrophoneButton_);
  stateInteractionRootView_->addSubview(recordingCancelButton_);
  stateInteractionRootView_->addSubview(recordingStopButton_);
}

void GlobalRecordingIndicatorPanel::makeNoticeInteractionPanel(const Rect& cardRect) {
  if (noticeInteractionPanel_ && noticeInteractionRootView_ && noticeInteractionButton_ && noticeDismissButton_) {
    return;
  }
  orderOutIfMade(noticeInteractionPanel_);
  std::tie(noticeInteractionPanel_, noticeInteractionRootView_) = makeInteractionPanel(cardRect.size);
  noticeInteractionRootView_->onHoverChanged = [weak = weakSelf()](bool hovered) {
    if (auto self = weak.lock()) self->setNoticeInteractionHovered(hovered);
  };
  noticeInteractionButton_ = makeInteractionButton(kNoticeClickedSelector);
  noticeDismissButton_ = makeInteractionButton(kMessageDismissClickedSelector);
  noticeInteractionRootView_->addSubview(noticeInteractionButton_);
  noticeInteractionRootView_->addSubview(noticeDismissButton_);
}

HotkeyIndicatorDisplayHandoff& GlobalRecordingIndicatorPanel::displayHandoff() {
  if (displayHandoff_) return *displayHandoff_;
  HotkeyIndicatorDisplayHandoff::Hooks hooks;
  hooks.canCrossfade = [weak = weakSelf()] {
    auto p = weak.lock();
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
  if (dockingController_) return *dockingController_;
  dockingController_ = HotkeyIndicatorDockingController::make();
  dockingController_->usableFrame = [weak = weakSelf()](const std::shared_ptr<platform::Screen>& screen) {
    auto p = weak.lock();
    if (!p || !p->panel_) return screen ? screen->visibleFrame() : Rect{};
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
  messageDismissCountdown_->setOnChange([weak = weakSelf()] {
    if (auto p = weak.lock()) p->updateCountdownRing();
  });
  return *messageDismissCountdown_;
}

// --- The host's calls ------------------------------------------------------

void GlobalRecordingIndicatorPanel::show() { showWith(State::recording); }

void GlobalRecordingIndicatorPanel::showStarting() { showWith(State::starting); }

void GlobalRecordingIndicatorPanel::showWith(State newState) {
  displayHandoff().cancelCrossfade();
  messages_.clearActions();
  messageDismissCountdown().clear();
  const State previous = state_;
  state_ = newState;
  stateDidChange(previous);
  reposition();
  present(true, true);
  restoreAlphaUnlessSliding();
}

void GlobalRecordingIndicatorPanel::hide() {
  displayHandoff().cancelCrossfade();
  // The notice's action title goes with its block: a card offering an
  // action that does nothing would mislead.
  messages_.clearActions();
  messageDismissCountdown().clear();
  recordingControlsVisible_ = false;
  applyRecordingControlsToPill();
  const State previous = state_;
  state_ = State::resting;
  stateDidChange(previous);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setState(State newState) {
  const State previous = state_;
  state_ = newState;
  stateDidChange(previous);
}

void GlobalRecordingIndicatorPanel::stateDidChange(State previous) {
  if (state_ == previous) return;
  if (previous == State::resting) {
    displayHandoff().preferredDisplayID =
        HotkeyIndicatorDisplayHandoff::displayID(HotkeyIndicatorDisplayHandoff::screenUnderPointer());
  }
  render(false);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::configureInteractiveControls(std::string hotkeyName, Block onStart,
                                                                 Block onCancel, Block onStop) {
  restingHotkeyName_ = hotkeyName;
  restingMicrophoneAction_ = onStart;
  recordingCancelAction_ = std::move(onCancel);
  recordingStopAction_ = onStop;
  statusItem_->setHotkeyName(std::move(hotkeyName));
  statusItem_->statusMenu()->startDictationAction = std::move(onStart);
  statusItem_->statusMenu()->stopDictationAction = std::move(onStop);
  render(true);
}

void GlobalRecordingIndicatorPanel::setRestingHotkeyName(std::string name) {
  if (name == restingHotkeyName_) return;
  restingHotkeyName_ = name;
  statusItem_->setHotkeyName(std::move(name));
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setDictationHotkeyKeys(std::vector<std::string> keys) {
  statusItem_->statusMenu()->dictationHotkeyKeys = std::move(keys);
}

void GlobalRecordingIndicatorPanel::setRestingHotkey(std::span<const std::uint8_t> json) {
  std::optional<HotkeyChord> chord;
  if (auto value = platform::json::parse(json)) chord = HotkeyChord::fromJson(*value);
  if (chord == restingHotkey_) return;
  restingHotkey_ = std::move(chord);
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setDictationPhase(DictationPhase phase) {
  statusItem_->statusMenu()->dictationPhase = phase;
  if (phase == dictationPhase_) return;
  dictationPhase_ = phase;
  if (phase != DictationPhase::idle) clearRestingHover(!reduceMotion_);
  placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  refreshRestingHoverFromPointer();
}

void GlobalRecordingIndicatorPanel::setInputSource(const std::string& name, MenuBarSourceKind kind) {
  statusItem_->setSource(name, kind);
  if (pillView_) applySourceKind(*pillView_, kind);
}

void GlobalRecordingIndicatorPanel::configureMenuBarMenu(std::function<void(const std::string&)> onSelectSource,
                                                         std::function<void(bool)> onSetFloatingIconVisible) {
  setFloatingIconVisibleAction_ = onSetFloatingIconVisible;
  auto& menu = *statusItem_->statusMenu();
  menu.selectSourceAction = std::move(onSelectSource);
  menu.setFloatingIconVisibleAction = std::move(onSetFloatingIconVisible);
}

void GlobalRecordingIndicatorPanel::setMenuBarSourceGroups(std::vector<MenuBarSourceGroup> groups) {
  statusItem_->statusMenu()->sourceGroups = std::move(groups);
}

void GlobalRecordingIndicatorPanel::setFloatingIconAlwaysVisible(bool alwaysVisible) {
  if (alwaysVisible == alwaysShowsFloatingIcon_) return;
  alwaysShowsFloatingIcon_ = alwaysVisible;
  statusItem_->statusMenu()->floatingIconAlwaysVisible = alwaysVisible;
  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setFloatingIndicatorEdge(FloatingIndicatorEdge edge) {
  floatingEdge_ = edge;
  statusItem_->statusMenu()->floatingEdge = edge;
  if (restingMicrophoneButton_) restingMicrophoneButton_->setMenu(makeEdgeMenu());
  render(true);
  scheduleReposition();
}

void GlobalRecordingIndicatorPanel::configureFloatingIndicatorDocking(
    std::function<void(FloatingIndicatorEdge)> onSelectEdge, std::function<void(bool)> onActivityChanged) {
  selectFloatingEdgeAction_ = onSelectEdge;
  dockingActivityChanged_ = std::move(onActivityChanged);
  statusItem_->statusMenu()->selectEdgeAction = std::move(onSelectEdge);
}

void GlobalRecordingIndicatorPanel::cancelFloatingIndicatorDocking() { dockingController().cancel(); }

void GlobalRecordingIndicatorPanel::setRecordingControlsVisible(bool visible) {
  if (visible == recordingControlsVisible_) return;
  recordingControlsVisible_ = visible;
  applyRecordingControlsToPill();
  if (Rules::isRecordingLike(state_)) {
    render(false);
  } else {
    placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  }
}

void GlobalRecordingIndicatorPanel::setIndicatorLevels(const std::vector<double>& levels) {
  if (pillView_) pillView_->setLevels(levels);
}

// --- States and rendering --------------------------------------------------

void GlobalRecordingIndicatorPanel::applyRecordingControlsToPill() {
  if (!pillView_ || pillView_->recordingControlsVisible() == recordingControlsVisible_) return;
  pillView_->setRecordingControlsVisible(recordingControlsVisible_);
  pillView_->setNeedsLayout(true);
  pillView_->apply(pillView_->presentedState(), pillView_->reduceMotion(), pillView_->sessionAvailable());
}

void GlobalRecordingIndicatorPanel::render(bool atOnce) {
  if (!panel_ || !rootContentView_) return;
  ++stateTransitionGeneration_;
  if (supplementalView_) supplementalView_->setHidden(true);
  if (state_ != State::resting) {
    isRestingMicrophoneHovered_ = false;
    hideRestingTooltip();
  }
  const Size size = Layout::pillSize(state_, floatingEdge_, recordingControlsVisible_);
  const bool pillExisted = pillView_ != nullptr;
  if (!pillView_) {
    pillView_ = HotkeyIndicatorPillView::make(Rect{Point{0, 0}, size});
    applySourceKind(*pillView_, statusItem_->sourceKind());
    rootContentView_->addSubview(pillView_);
  }
  pillView_->updateContentsScale(panel_->backingScaleFactor());
  const bool animated = Rules::animatesRender(pillExisted, atOnce, reduceMotion_, hasEstablishedPanel_,
                                              panel_->alphaValue(), state_);
  const Size oldSize = pillView_->frame().size;

  const bool vertical = Layout::isVertical(floatingEdge_);
  if (pillView_->isVertical() != vertical) {
    pillView_->setIsVertical(vertical);
    pillView_->setNeedsLayout(true);
    pillView_->layoutSubtreeIfNeeded();
    for (const auto& waveform : {pillView_->recordingWaveform(), pillView_->errorWaveform()}) {
      waveform->setIsVertical(vertical);
      waveform->setNeedsLayout(true);
      waveform->layoutSubtreeIfNeeded();
    }
  }
  applyRecordingControlsToPill();
  pillView_->applyChrome(state_, animated);
  pillView_->apply(state_, reduceMotion_, sessionAvailable_);

  const std::optional<HotkeyIndicatorCardContent> card = messages_.cardContent(state_);
  if (card) {
    if (!supplementalView_) {
      supplementalView_ = HotkeyIndicatorNoticeView::make();
      rootContentView_->addSubview(supplementalView_);
    }
    supplementalView_->setMaximumWidth(Layout::cardMaximumWidth(floatingEdge_));
    supplementalView_->configure(card->message, card->detail, card->actionTitle, card->showsDismissControl);
    updateCountdownRing();
    supplementalView_->setHidden(false);
  }

  const Rect pillFrame = Layout::pillFrame(floatingEdge_, size);
  if (card) {
    supplementalView_->setFrame(
        Rect{Layout::cardOrigin(floatingEdge_, supplementalView_->frame().size, pillFrame),
             supplementalView_->frame().size});
  }
  rootContentView_->setFrame(Layout::kCanvasRect);
  placePill(animated ? Layout::pillFrame(floatingEdge_, oldSize) : pillFrame);

  if (animated) {
    const std::int64_t generation = stateTransitionGeneration_;
    const State renderedState = state_;
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(kStateTransitionDuration);
          context.setTimingFunction(indicator_style::kStateTransitionCurve);
          pillView_->animator().setFrame(pillFrame);
        },
        [weak = weakSelf(), generation, renderedState, size] {
          auto self = weak.lock();
          if (!self || self->stateTransitionGeneration_ != generation || self->state_ != renderedState) return;
          self->finishLayout(size);
        });
  }

  placeNoticeInteractionPanel(card ? supplementalView_.get() : nullptr);
  placeStateInteractionPanel(pillFrame);
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setRestingMicrophoneHovered(bool hovered) {
  if (state_ != State::resting || dictationPhase_ != DictationPhase::idle) return;
  isRestingMicrophoneHovered_ = hovered;
  if (pillView_) pillView_->setRestingMicrophoneHovered(hovered, !reduceMotion_);
  if (hovered) {
    updateRestingTooltip();
  } else {
    hideRestingTooltip();
  }
}

void GlobalRecordingIndicatorPanel::clearRestingHover(bool animated) {
  isRestingMicrophoneHovered_ = false;
  if (pillView_ && pillView_->restingMicrophoneHovered()) pillView_->setRestingMicrophoneHovered(false, animated);
  hideRestingTooltip();
}

void GlobalRecordingIndicatorPanel::refreshRestingHoverFromPointer() {
  if (!Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                           dictationPhase_)) {
    return;
  }
  if (!stateInteractionPanel_ || !stateInteractionRootView_) return;
  setRestingMicrophoneHovered(pointerIsOver(*stateInteractionPanel_));
}

void GlobalRecordingIndicatorPanel::hideRestingTooltip() {
  if (restingTooltipView_) restingTooltipView_->setHidden(true);
}

void GlobalRecordingIndicatorPanel::updateRestingTooltip() {
  if (state_ != State::resting || !rootContentView_ || !pillView_) {
    hideRestingTooltip();
    return;
  }
  if (!restingTooltipView_) {
    restingTooltipView_ = HotkeyIndicatorTooltipView::make();
    rootContentView_->addSubview(restingTooltipView_);
  }
  std::optional<std::vector<HotkeyModifier>> modifiers;
  std::optional<std::string> keyLabel;
  if (restingHotkey_) {
    modifiers = restingHotkey_->modifiers;
    if (restingHotkey_->key) keyLabel = restingHotkey_->key->label;
  }
  const Size size = restingTooltipView_->setHotkey("Press " + restingHotkeyName_ + " to dictate", modifiers, keyLabel);
  restingTooltipView_->setFrame(Rect{Layout::tooltipOrigin(floatingEdge_, size, pillView_->frame()), size});
  restingTooltipView_->setHidden(false);
}

void GlobalRecordingIndicatorPanel::restingMicrophoneClicked() {
  if (!Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                           dictationPhase_)) {
    return;
  }
  clearRestingHover(false);
  callHostBlock(restingMicrophoneAction_);
}

void GlobalRecordingIndicatorPanel::hideFloatingIconClicked() { callHostBlock(setFloatingIconVisibleAction_, false); }

void GlobalRecordingIndicatorPanel::quitClicked() { platform::Application::shared()->terminate(nullptr); }

void GlobalRecordingIndicatorPanel::recordingCancelClicked() { callHostBlock(recordingCancelAction_); }

void GlobalRecordingIndicatorPanel::recordingStopClicked() { callHostBlock(recordingStopAction_); }

void GlobalRecordingIndicatorPanel::positionEdgeClicked(const rt::Id& sender) {
  auto item = std::dynamic_pointer_cast<platform::MenuItem>(sender);
  if (!item || item->tag() < 0 || item->tag() > 2) return;
  callHostBlock(selectFloatingEdgeAction_, static_cast<FloatingIndicatorEdge>(item->tag()));
}

// --- Layout -------------------------------------------------------------------

std::shared_ptr<platform::Screen> GlobalRecordingIndicatorPanel::targetScreen() {
  return displayHandoff().preferredScreen();
}

Rect GlobalRecordingIndicatorPanel::usableFrameOf(const std::shared_ptr<platform::Screen>& screen) {
  return Layout::usableFrame(screen->frame(), screen->visibleFrame(), HotkeyIndicatorDisplayHandoff::displayID(screen),
                             screenGeometryMonitor_->dockState());
}

std::optional<Rect> GlobalRecordingIndicatorPanel::panelFrameOn(const std::shared_ptr<platform::Screen>& screen) {
  if (!screen) return std::nullopt;
  return Layout::panelFrame(floatingEdge_, usableFrameOf(screen), screen->visibleFrame());
}

void GlobalRecordingIndicatorPanel::reposition() {
  if (!panel_) return;
  const std::optional<Rect> target = panelFrameOn(targetScreen());
  if (!target) return;
  if (!slideIsRunning() && Layout::differsBeyondTolerance(panel_->frame(), *target)) panel_->setFrame(*target, true);
  // The interaction panels follow the target even while a slide runs.
  if (noticeInteractionPanel_ && noticeInteractionFrameInMainPanel_) {
    noticeInteractionPanel_->setFrame(noticeInteractionFrameInMainPanel_->offsetBy(target->origin.x, target->origin.y), true);
  }
  if (stateInteractionPanel_ && stateInteractionFrameInMainPanel_) {
    stateInteractionPanel_->setFrame(stateInteractionFrameInMainPanel_->offsetBy(target->origin.x, target->origin.y), true);
  }
  refreshNoticeHoverFromPointer();
}

void GlobalRecordingIndicatorPanel::scheduleReposition() {
  if (repositionScheduled_) return;
  repositionScheduled_ = true;
  platform::Queue::main()->async([weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    self->repositionScheduled_ = false;
    self->reposition();
  });
}

void GlobalRecordingIndicatorPanel::placePill(const Rect& pill) {
  if (!panel_ || !pillView_) return;
  const std::optional<Rect> target = panelFrameOn(targetScreen());
  if (!target) return;
  platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
    context.setDuration(0);
    context.setAllowsImplicitAnimation(false);
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    pillView_->setFrame(pill);
    pillView_->layoutSubtreeIfNeeded();
    platform::Transaction::commit();
  });
  if (!slideIsRunning() && Layout::differsBeyondTolerance(panel_->frame(), *target)) panel_->setFrame(*target, true);
}

void GlobalRecordingIndicatorPanel::finishLayout(Size pillSize) {
  if (!rootContentView_) return;
  const Rect pill = Layout::pillFrame(floatingEdge_, pillSize);
  if (supplementalView_) {
    supplementalView_->setFrame(
        Rect{Layout::cardOrigin(floatingEdge_, supplementalView_->frame().size, pill), supplementalView_->frame().size});
  }
  rootContentView_->setFrame(Layout::kCanvasRect);
  placePill(pill);
  placeNoticeInteractionPanel(supplementalView_.get());
  placeStateInteractionPanel(pill);
}

void GlobalRecordingIndicatorPanel::placeStateInteractionPanel(std::optional<Rect> pill) {
  const auto screen = targetScreen();
  const std::optional<Rect> target = panelFrameOn(screen);
  if (!pill || !target ||
      !Rules::wantsPillInteraction(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_))) {
    clearRestingHover(true);
    stateInteractionFrameInMainPanel_.reset();
    orderOutIfMade(stateInteractionPanel_);
    return;
  }
  makeStateInteractionPanel(*pill);
  stateInteractionFrameInMainPanel_ = *pill;
  const Rect bounds = Rect::make(0, 0, pill->size.width, pill->size.height);
  stateInteractionRootView_->setFrame(bounds);
  restingMicrophoneButton_->setFrame(stateInteractionRootView_->bounds());
  restingMicrophoneButton_->setHidden(false);

  const Layout::ControlStrips strips = Layout::controlStrips(floatingEdge_, pill->size);
  recordingCancelButton_->setFrame(strips.cancel);
  recordingStopButton_->setFrame(strips.stop);
  const bool controls = Rules::recordingControlsShown(recordingControlsVisible_, state_, bool(recordingCancelAction_),
                                                      bool(recordingStopAction_));
  recordingCancelButton_->setHidden(!controls);
  recordingStopButton_->setHidden(!controls);

  if (Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                          dictationPhase_)) {
    stateInteractionRootView_->onHoverChanged = [weak = weakSelf()](bool hovered) {
      if (auto self = weak.lock()) self->setRestingMicrophoneHovered(hovered);
    };
  } else {
    stateInteractionRootView_->onHoverChanged = nullptr;
  }
  stateInteractionPanel_->setFrame(pill->offsetBy(target->origin.x, target->origin.y), true);
  if (hasEstablishedPanel_) present(false, true);
}

void GlobalRecordingIndicatorPanel::placeNoticeInteractionPanel(const HotkeyIndicatorNoticeView* card) {
  const auto screen = targetScreen();
  const std::optional<Rect> target = panelFrameOn(screen);
  if (!card || !target || !Rules::wantsCardInteraction(state_, messages_.warningText().has_value())) {
    // Through the hover step, so that a countdown the hover paused runs on.
    setNoticeInteractionHovered(false);
    noticeInteractionFrameInMainPanel_.reset();
    orderOutIfMade(noticeInteractionPanel_);
    return;
  }
  const Rect cardFrame = card->frame();
  makeNoticeInteractionPanel(cardFrame);
  noticeInteractionFrameInMainPanel_ = cardFrame;
  const Rect bounds = Rect::make(0, 0, cardFrame.size.width, cardFrame.size.height);
  noticeInteractionRootView_->setFrame(bounds);
  noticeInteractionButton_->setFrame(bounds);
  noticeInteractionButton_->setHidden(false);
  noticeDismissButton_->setFrame(Layout::dismissButtonFrame(card->dismissControlFrame(), cardFrame.size));
  noticeDismissButton_->setHidden(!HotkeyIndicatorMessages::dismissControlActive(messageDismissCountdown(), state_));
  noticeInteractionPanel_->setFrame(cardFrame.offsetBy(target->origin.x, target->origin.y), true);
  refreshNoticeHoverFromPointer();
  if (hasEstablishedPanel_) present(false, true);
}

void GlobalRecordingIndicatorPanel::selectEdge(FloatingIndicatorEdge edge,
                                               const std::shared_ptr<platform::Screen>& screen) {
  displayHandoff().preferredDisplayID = HotkeyIndicatorDisplayHandoff::displayID(screen);
  callHostBlock(selectFloatingEdgeAction_, edge);
}

// --- Messages -------------------------------------------------------------

void GlobalRecordingIndicatorPanel::presentMessage(State messageState) {
  if (state_ == messageState) {
    render(true);
  } else {
    const State previous = state_;
    state_ = messageState;
    stateDidChange(previous);
  }
  present(true, true);
  restoreAlphaUnlessSliding();
}

void GlobalRecordingIndicatorPanel::showError(std::string message, std::optional<std::string> actionTitle,
                                              Block onTap) {
  displayHandoff().cancelCrossfade();
  messageDismissCountdown().clear();
  messages_.setError(std::move(message), std::move(actionTitle), std::move(onTap));
  presentMessage(State::failed);
}

void GlobalRecordingIndicatorPanel::showNotice(std::string message, std::optional<std::string> detail,
                                               std::optional<std::string> actionTitle, Block onTap) {
  displayHandoff().cancelCrossfade();
  messageDismissCountdown().clear();
  messages_.setNotice(std::move(message), std::move(detail), std::move(actionTitle), std::move(onTap));
  presentMessage(State::notice);
}

void GlobalRecordingIndicatorPanel::setWarning(std::optional<std::string> warning) {
  if (!messages_.setWarning(std::move(warning))) return;
  if (!showsWarning(state_)) return;
  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setMessageDismiss(double seconds, bool manual, Block onDismiss) {
  messageDismissCountdown().start(manual ? std::nullopt : std::optional<double>(seconds), std::move(onDismiss));
  const bool cardShown = supplementalView_ && !supplementalView_->isHidden();
  placeNoticeInteractionPanel(cardShown ? supplementalView_.get() : nullptr);
  if (isNoticeInteractionHovered_) messageDismissCountdown().pause();
}

void GlobalRecordingIndicatorPanel::clearMessageDismiss() { messageDismissCountdown().clear(); }

void GlobalRecordingIndicatorPanel::updateCountdownRing() {
  if (!messageDismissCountdown_) return;
  HotkeyIndicatorMessages::updateRing(*messageDismissCountdown_, state_, supplementalView_.get());
}

void GlobalRecordingIndicatorPanel::noticeClicked() { messages_.tap(state_); }

void GlobalRecordingIndicatorPanel::messageDismissClicked() {
  auto& countdown = messageDismissCountdown();
  if (!countdown.dismissAction()) return;
  Block action = countdown.dismissAction();
  countdown.clear();
  action();
}

void GlobalRecordingIndicatorPanel::setNoticeInteractionHovered(bool hovered) {
  // Hover counts only over a card that is there to be read.
  isNoticeInteractionHovered_ = hovered && noticeInteractionPanel_ && noticeInteractionPanel_->isVisible();
  // A docking drag holds the countdown paused until it ends.
  if (dockingController_ && dockingController_->isActive()) return;
  pauseOrResumeCountdownForHover();
}

void GlobalRecordingIndicatorPanel::pauseOrResumeCountdownForHover() {
  if (!messageDismissCountdown_) return;
  if (isNoticeInteractionHovered_) {
    messageDismissCountdown_->pause();
  } else {
    messageDismissCountdown_->resume();
  }
}

void GlobalRecordingIndicatorPanel::refreshNoticeHoverFromPointer() {
  if (!noticeInteractionPanel_ || !noticeInteractionRootView_) return;
  setNoticeInteractionHovered(pointerIsOver(*noticeInteractionPanel_));
}

// --- Presentation and motion --------------------------------------------------

bool GlobalRecordingIndicatorPanel::isCrossfading() {
  return displayHandoff_ && displayHandoff_->phase() == HotkeyIndicatorDisplayHandoff::Phase::crossfading;
}

bool GlobalRecordingIndicatorPanel::slideToParkedIsRunning() const {
  return slideAnimation_ && slideAnimation_->destination() == Destination::parked;
}

void GlobalRecordingIndicatorPanel::restoreAlphaUnlessSliding() {
  if (hasEstablishedPanel_ && !slideIsRunning() && panel_) panel_->setAlphaValue(1);
}

bool GlobalRecordingIndicatorPanel::hostHasVisibleWindow() const {
  if (!panel_) return false;
  if (panel_->isVisible()) return true;
  for (const auto& window : platform::Application::shared()->windows()) {
    if (window != panel_ && window->isVisible()) return true;
  }
  return false;
}

void GlobalRecordingIndicatorPanel::raiseInteractionPanels() {
  if (slideIsRunning()) return;
  if (noticeInteractionPanel_ && noticeInteractionFrameInMainPanel_ &&
      Rules::wantsCardInteraction(state_, messages_.warningText().has_value())) {
    noticeInteractionPanel_->orderFrontRegardless();
    // A card that comes up under a pointer at rest is hovered at once, not
    // only when the pointer next moves.
    refreshNoticeHoverFromPointer();
  }
  if (stateInteractionPanel_ && stateInteractionFrameInMainPanel_ &&
      Rules::wantsPillInteraction(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_))) {
    stateInteractionPanel_->orderFrontRegardless();
  }
}

void GlobalRecordingIndicatorPanel::present(bool canResume, bool needsZOrder) {
  if (isCrossfading()) {
    visibilityRecovery_.reconciliationNeededAfterHandoff = true;
    visibilityRecovery_.pendingCanResumeRecovery |= canResume;
    visibilityRecovery_.pendingNeedsZOrder |= needsZOrder;
    return;
  }
  if (canResume) {
    visibilityRecovery_.isParked = false;
    visibilityRecovery_.attempts.clear();
  }
  if (!sessionAvailable_) return;
  if (dockingController_ && dockingController_->isActive()) {
    orderOutEverything();
    return;
  }
  if (!panel_) return;

  if (Rules::wantsPanelOnScreen(state_, alwaysShowsFloatingIcon_)) {
    if (slideToParkedIsRunning()) {
      if (!panel_->isVisible()) panel_->orderFrontRegardless();
      slide(Destination::docked);
      if (!slideToParkedIsRunning()) return;
      // Nowhere to dock: the parking must not carry the wanted panel away,
      // it stays where it is.
      stopSlide();
      panel_->setAlphaValue(1);
    }
    if (panel_->isVisible()) {
      if (needsZOrder) raiseInteractionPanels();
      return;
    }
    const bool mayShow = hasEstablishedPanel_ ? (!visibilityRecovery_.isParked && visibilityRecovery_.recordAttempt())
                                              : hostHasVisibleWindow();
    if (!mayShow) return;
    reposition();
    if (panelIsParkedOffscreen_ && hasEstablishedPanel_ && !reduceMotion_ && pillView_) {
      if (const auto screen = targetScreen()) {
        const Rect docked = *panelFrameOn(screen);
        panel_->setAlphaValue(0);
        panel_->setFrame(Layout::parkedFrame(floatingEdge_, screen->frame(), docked, pillView_->frame()), false);
        panel_->orderFrontRegardless();
        slide(Destination::docked);
        panelIsParkedOffscreen_ = false;
        scheduleVisibilityCheck(false, false, kVisibilityCheckAfterOrderInDelay);
        return;
      }
    }
    panel_->orderFrontRegardless();
    hasEstablishedPanel_ = true;
    if (!slideIsRunning()) panel_->setAlphaValue(1);
    raiseInteractionPanels();
    panelIsParkedOffscreen_ = false;
    scheduleVisibilityCheck(false, false, kVisibilityCheckAfterOrderInDelay);
    return;
  }

  ++visibilityRecovery_.generation;
  visibilityRecovery_.pendingCanResumeRecovery = false;
  visibilityRecovery_.pendingNeedsZOrder = false;
  setNoticeInteractionHovered(false);
  noticeInteractionFrameInMainPanel_.reset();
  orderOutIfMade(noticeInteractionPanel_);
  clearRestingHover(false);
  stateInteractionFrameInMainPanel_.reset();
  orderOutIfMade(stateInteractionPanel_);
  if (panel_->isVisible() && hasEstablishedPanel_ && !reduceMotion_) {
    if (!slideToParkedIsRunning()) slide(Destination::parked);
    // A slide that cannot start leaves nothing to take the panel away.
    if (slideToParkedIsRunning()) return;
  }
  stopSlide();
  if (!hasEstablishedPanel_ && hostHasVisibleWindow()) {
    reposition();
    panel_->setAlphaValue(0);
    panel_->orderFrontRegardless();
    hasEstablishedPanel_ = true;
  }
  panel_->orderOut(nullptr);
  panel_->setAlphaValue(1);
  panelIsParkedOffscreen_ = true;
  reposition();
}

void GlobalRecordingIndicatorPanel::scheduleVisibilityCheck(bool canResume, bool needsZOrder, double delay) {
  visibilityRecovery_.pendingCanResumeRecovery |= canResume;
  visibilityRecovery_.pendingNeedsZOrder |= needsZOrder;
  const std::int64_t generation = ++visibilityRecovery_.generation;
  platform::Queue::main()->asyncAfter(delay, [weak = weakSelf(), generation] {
    auto self = weak.lock();
    if (!self || self->visibilityRecovery_.generation != generation) return;
    const bool resume = std::exchange(self->visibilityRecovery_.pendingCanResumeRecovery, false);
    const bool zOrder = std::exchange(self->visibilityRecovery_.pendingNeedsZOrder, false);
    self->present(resume, zOrder);
  });
}

void GlobalRecordingIndicatorPanel::stopSlide() {
  if (!slideAnimation_) return;
  // A stopped slide never completes; taking it out first keeps a late frame
  // from finding it current.
  auto running = std::move(slideAnimation_);
  running->stopAnimation();
}

void GlobalRecordingIndicatorPanel::slide(Destination destination) {
  if (!panel_ || !pillView_) return;
  const auto screen = targetScreen();
  if (!screen) return;
  const Rect docked = *panelFrameOn(screen);
  const Rect parked = Layout::parkedFrame(floatingEdge_, screen->frame(), docked, pillView_->frame());
  const Rect end = destination == Destination::parked ? parked : docked;
  const Rect start = panel_->frame();
  const double duration =
      Layout::slideDuration(distanceBetween(parked.origin, docked.origin), distanceBetween(end.origin, start.origin));
  const std::int64_t generation = ++slideGeneration_;
  stopSlide();
  auto animation = HotkeyIndicatorSlideAnimation::make(
      panel_, start, end, panel_->alphaValue(), destination == Destination::parked ? 0 : 1, destination,
      [weak = weakSelf(), generation] {
        if (auto self = weak.lock()) self->slideDidComplete(generation);
      },
      duration);
  animation->setAnimationBlockingMode(platform::AnimationBlockingMode::NonBlocking);
  slideAnimation_ = animation;
  animation->startAnimation();
}

void GlobalRecordingIndicatorPanel::slideDidComplete(std::int64_t generation) {
  if (generation != slideGeneration_ || !slideAnimation_) return;
  const Destination destination = slideAnimation_->destination();
  slideAnimation_.reset();
  if (!panel_) return;
  if (destination == Destination::parked) {
    panel_->orderOut(nullptr);
    panel_->setAlphaValue(1);
    panelIsParkedOffscreen_ = true;
    reposition();
  } else {
    panel_->setAlphaValue(1);
    reposition();
    present(false, true);
  }
}

void GlobalRecordingIndicatorPanel::setSessionAvailable(bool available) {
  if (!available && dockingController_) dockingController_->cancel();
  if (available == sessionAvailable_) return;
  sessionAvailable_ = available;
  if (pillView_) pillView_->apply(pillView_->presentedState(), reduceMotion_, available);
  if (available) {
    screenGeometryMonitor_->start();
    screenGeometryMonitor_->refresh();
    scheduleReposition();
    scheduleVisibilityCheck(true, true, kVisibilityCheckDelay);
    restoreAlphaUnlessSliding();
  } else {
    ++visibilityRecovery_.generation;
    visibilityRecovery_.pendingCanResumeRecovery = false;
    visibilityRecovery_.pendingNeedsZOrder = false;
    screenGeometryMonitor_->stop();
  }
}

void GlobalRecordingIndicatorPanel::reduceMotionDidChange() {
  reduceMotion_ = platform::Workspace::shared().accessibilityDisplayShouldReduceMotion();
  if (reduceMotion_ && displayHandoff_ && displayHandoff_->targetDisplayID) {
    const std::optional<std::uint32_t> target = displayHandoff_->targetDisplayID;
    displayHandoff_->cancelCrossfade();
    displayHandoff_->preferredDisplayID = target;
    reposition();
    restoreAlphaUnlessSliding();
  }
  if (pillView_) pillView_->apply(pillView_->presentedState(), reduceMotion_, sessionAvailable_);
}

void GlobalRecordingIndicatorPanel::dockingActivityDidChange(bool active) {
  if (active) {
    displayHandoff().stopMonitoring();
    displayHandoff().cancelCrossfade();
    hideRestingTooltip();
    messageDismissCountdown().pause();
    orderOutEverything();
  } else {
    render(true);
    present(true, true);
    if (sessionAvailable_) displayHandoff().startMonitoring();
    // The drag paused the countdown; its end resumes it unless the pointer
    // rests on a card that is there to be read.
    refreshNoticeHoverFromPointer();
    if (!isNoticeInteractionHovered_ && messageDismissCountdown_) messageDismissCountdown_->resume();
  }
  callHostBlock(dockingActivityChanged_, active);
}

std::shared_ptr<platform::Panel> GlobalRecordingIndicatorPanel::makeGhostPanel(
    const std::shared_ptr<platform::Panel>& over) {
  if (!over || !pillView_ || !Rules::wantsPanelOnScreen(state_, alwaysShowsFloatingIcon_)) return nullptr;
  auto ghost = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::ghost,
                                                       Layout::kCanvasRect);
  auto content = platform::View::make(Layout::kCanvasRect);
  giveClearLayer(*content);
  auto pill = HotkeyIndicatorPillView::make(pillView_->frame());
  pill->setIsVertical(Layout::isVertical(floatingEdge_));
  applySourceKind(*pill, statusItem_->sourceKind());
  pill->updateContentsScale(over->backingScaleFactor());
  pill->applyChrome(State::resting, false);
  pill->apply(State::resting, reduceMotion_, sessionAvailable_);
  content->addSubview(pill);
  pill->setNeedsLayout(true);
  pill->layoutSubtreeIfNeeded();
  ghost->setContentView(content);
  ghost->setFrame(over->frame(), false);
  return ghost;
}

void GlobalRecordingIndicatorPanel::handoffWillBegin() {
  clearRestingHover(false);
  stateInteractionFrameInMainPanel_.reset();
  orderOutIfMade(stateInteractionPanel_);
}

void GlobalRecordingIndicatorPanel::handoffDidEnd(bool completed) {
  if (completed) placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  if (visibilityRecovery_.reconciliationNeededAfterHandoff) {
    const bool resume = visibilityRecovery_.pendingCanResumeRecovery;
    visibilityRecovery_.reconciliationNeededAfterHandoff = false;
    visibilityRecovery_.pendingCanResumeRecovery = false;
    visibilityRecovery_.pendingNeedsZOrder = false;
    scheduleVisibilityCheck(resume, true, kVisibilityCheckDelay);
  }
}

}  // namespace earlink
