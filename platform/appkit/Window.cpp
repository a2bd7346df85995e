/*
 * Implements the simulated window. A runtime class exposes the window's actions by selector, and
 * make() builds each window, adds a title bar with its standard buttons, and registers it with the
 * shared Application. Ordering, key status, miniaturising, sheets and closing all work by changing
 * local flags, telling the Application and posting notifications. Full-screen toggles run as
 * numbered transitions finished later on the main queue. While a transition finishes into full
 * screen, the title bar moves into a separate borderless window.
 */
#include "platform/appkit/Window.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace platform {

namespace {

template <class F>
runtime::MethodDefinition windowAction(std::string_view selector, F act) {
  // Wraps the callable as a runtime method under `selector`, using the action type encoding, so a
  // runtime message with a sender reaches the typed Window member.
  return {std::string(selector),
          runtime::implementationWithBlock([act](Window& self, runtime::Id sender) { act(self, sender); }),
          std::string(kActionTypeEncoding)};
}

void postWindowNotification(const char* name, const std::shared_ptr<Window>& window) {
  postObjectNotification(NotificationCenter::defaultCenter(), name, window);
}

// The window the title bar of a full-screen window is shown in.
const std::shared_ptr<runtime::Class>& titlebarWindowClass() {
  // Allocated once and never freed, so the returned reference stays valid even during static
  // destruction. Its superclass is the window class, so make() accepts it.
  static const auto* cls = new std::shared_ptr<runtime::Class>(
      runtime::registerClass({.name = "FullScreenTitlebarWindow", .superclass = Window::runtimeClass()}));
  return *cls;
}

// One row per title-bar button: which slot it fills, the selector it sends, the style bit that
// enables it, and its left offset in points.
struct StandardButtonSpec {
  WindowButton kind;
  const char* action;
  std::uint64_t enablingStyle;
  CGFloat x;
};
constexpr StandardButtonSpec kStandardButtons[] = {
    {WindowButton::close, "performClose:", kWindowStyleMaskClosable, 7},
    {WindowButton::miniaturize, "miniaturize:", kWindowStyleMaskMiniaturizable, 27},
    {WindowButton::zoom, "performZoom:", kWindowStyleMaskResizable, 47},
};
// With a 28-point title bar, each button sits at y = (28 - 16) / 2 = 6, centred vertically.
constexpr Size kStandardButtonSize{14, 16};

}  // namespace

const std::shared_ptr<runtime::Class>& Window::runtimeClass() {
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSWindow",
      .superclass = runtime::rootClass(),
      .protocols = {},
      .methods =
          {
              windowAction("performClose:", [](Window& w, const runtime::Id& sender) { w.performClose(sender); }),
              windowAction("performZoom:", [](Window& w, const runtime::Id& sender) { w.performZoom(sender); }),
              windowAction("toggleFullScreen:",
                           [](Window& w, const runtime::Id& sender) { w.toggleFullScreen(sender); }),
              windowAction("orderOut:", [](Window& w, const runtime::Id& sender) { w.orderOut(sender); }),
              windowAction("orderFront:", [](Window& w, const runtime::Id& sender) { w.orderFront(sender); }),
              windowAction("makeKeyAndOrderFront:",
                           [](Window& w, const runtime::Id& sender) { w.makeKeyAndOrderFront(sender); }),
              windowAction("miniaturize:", [](Window& w, const runtime::Id& sender) { w.miniaturize(sender); }),
              windowAction("deminiaturize:", [](Window& w, const runtime::Id& sender) { w.deminiaturize(sender); }),
          },
      .init = []() -> runtime::Id { return Window::make(Rect{}, kWindowStyleMaskTitled); },
  }));
  return *cls;
}

std::shared_ptr<Window> Window::make(Rect frame, std::uint64_t styleMask, std::shared_ptr<runtime::Class> cls) {
  // A class that is not a window class is a programming error. The log is flushed before abort so
  // the message is not lost.
  if (!cls) cls = runtimeClass();
  if (!runtime::isSubclassOf(*cls, *runtimeClass())) {
    nslog("*** {} is not a kind of NSWindow", cls->name());
    log::flush();
    std::abort();
  }
  // Construction takes the next window number from the Application, so the number is used up even
  // if nothing else happens. didMake then installs the title bar and lists the window.
  auto window = std::make_shared<Window>(Key(), std::move(cls), frame, styleMask);
  didMake(window);
  return window;
}

Window::Window(Key, std::shared_ptr<runtime::Class> cls, Rect frame, std::uint64_t styleMask)
    : Object(std::move(cls)),
      windowNumber_(Application::shared()->nextWindowNumber()),
      frame_(frame),
      styleMask_(styleMask) {}

Window::~Window() = default;

std::shared_ptr<Window> Window::makeOutsideWindowList(Rect frame, std::uint64_t styleMask,
                                                      std::shared_ptr<runtime::Class> cls) {
  if (!cls) cls = runtimeClass();
  // Unlike make(), this skips the subclass check and the Application's window list, but it still
  // installs the title bar.
  auto window = std::make_shared<Window>(Key(), std::move(cls), frame, styleMask);
  window->installTitlebar();
  return window;
}

std::uint64_t Window::nextFrontOrder() {
  static std::uint64_t order = 0;
  // Shared by all windows. The first call returns 1, which leaves 0 free to mean never ordered
  // front.
  return ++order;
}

void Window::setContentView(std::shared_ptr<View> view) {
  if (contentView_ == view) return;
  // The old view is detached before it is replaced. Setting the same view again returns early, so
  // the view is not detached and reattached.
  if (contentView_) contentView_->setWindow(nullptr);
  contentView_ = std::move(view);
  if (!contentView_) return;
  // The view is pulled out of any superview and resized to fill the window from its origin, e.g. a
  // 400x300 frame gives (0,0,400,300).
  contentView_->removeFromSuperview();
  contentView_->setFrame(Rect::make(0, 0, frame_.width(), frame_.height()));
  contentView_->setWindow(self());
}

void Window::setFrame(Rect frame) {
  // The old size, screen and scale are read before assigning, so the content view is resized and
  // each notification is posted only on a real change. For example, moving a window wholly from a
  // scale-1 screen to a scale-2 screen posts both notifications.
  const Size oldSize = frame_.size;
  const std::shared_ptr<Screen> oldScreen = screen();
  const CGFloat oldScale = backingScaleFactor();
  frame_ = frame;
  if (contentView_ && oldSize != frame.size) contentView_->setFrameSize(Size{frame_.width(), frame_.height()});
  if (screen() != oldScreen) {
    postObjectNotification(NotificationCenter::defaultCenter(), kWindowDidChangeScreenNotification, self());
  }
  if (backingScaleFactor() != oldScale) {
    postObjectNotification(NotificationCenter::defaultCenter(), kWindowDidChangeBackingPropertiesNotification, self());
  }
}

void Window::setFrame(Rect frame, bool display) {
  setFrame(frame);
  if (display && contentView_) {
    contentView_->layoutSubtreeIfNeeded();
    contentView_->displayIfNeeded();
  }
}

void Window::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }

CGFloat Window::backingScaleFactor() const {
  if (auto onScreen = screen()) return onScreen->backingScaleFactor();
  const auto all = Screen::screens();
  // A window touching no screen uses the first screen's scale, or 1 when there are no screens.
  return all.empty() ? 1 : all.front()->backingScaleFactor();
}

std::shared_ptr<Screen> Window::screen() const {
  std::shared_ptr<Screen> best;
  // Starting at 0 with a strict comparison means a tie keeps the earlier screen. A window
  // overlapping none returns null.
  CGFloat bestArea = 0;
  for (const auto& candidate : Screen::screens()) {
    const Rect overlap = frame_.intersection(candidate->frame());
    if (overlap.isEmpty()) continue;
    const CGFloat area = overlap.width() * overlap.height();
    if (area > bestArea) {
      best = candidate;
      bestArea = area;
    }
  }
  return best;
}

void Window::orderFrontRegardless() { orderFront(nullptr); }

void Window::setAlphaValue(double alpha) {
  // A direct set cancels any running alpha animation, so the presented value snaps to the new one.
  animations_->end("alphaValue");
  alpha_ = alpha;
}

void Window::Animator::setAlphaValue(double alpha) {
  // When no animation should run, this is a plain set. Otherwise the animation starts from what is
  // currently shown, not from the old model value, so retargeting mid-animation has no jump.
  if (!ValueAnimations::shouldAnimate()) return window_.setAlphaValue(alpha);
  window_.animations_->start("alphaValue", window_.presentedAlphaValue(), alpha);
  window_.alpha_ = alpha;
}

double Window::presentedAlphaValue() const {
  // A presented value that is not a CGFloat falls back to the model value.
  if (auto value = animations_->presented("alphaValue")) return valueAs<CGFloat>(*value).value_or(alpha_);
  return alpha_;
}

void Window::didMake(const std::shared_ptr<Window>& window) {
  window->installTitlebar();
  Application::shared()->addWindow(window);
}

Rect Window::titlebarFrameInWindow() const {
  // The strip along the top edge, since window coordinates start at the bottom left: a 300-high
  // window gets y = 272.
  return Rect::make(0, frame_.height() - kWindowTitlebarHeight, frame_.width(), kWindowTitlebarHeight);
}

void Window::installTitlebar() {
  // Untitled windows (e.g. borderless) get no title-bar view and no buttons, so
  // standardWindowButton returns null for them.
  if (!(styleMask_ & kWindowStyleMaskTitled)) return;
  titlebarView_ = View::make(titlebarFrameInWindow());
  for (const StandardButtonSpec& spec : kStandardButtons) {
    auto button = Button::make(Rect{Point{spec.x, (kWindowTitlebarHeight - kStandardButtonSize.height) / 2},
                                    kStandardButtonSize});
    button->setBordered(false);
    button->setTarget(self());
    button->setAction(spec.action);
    // The button exists even when its style bit is missing, but it is disabled. A titled window
    // without the closable bit still has a close button.
    button->setEnabled((styleMask_ & spec.enablingStyle) != 0);
    titlebarView_->addSubview(button);
    standardButtons_[static_cast<int>(spec.kind)] = std::move(button);
  }
  titlebarView_->setWindow(self());
}

std::shared_ptr<Button> Window::standardWindowButton(WindowButton kind) const {
  const int index = static_cast<int>(kind);
  // Indices outside the three enum values give null instead of reading past the array.
  return index >= 0 && index < 3 ? standardButtons_[index] : nullptr;
}

bool Window::isPanel() const { return runtime::isKindOf(*this, *Panel::runtimeClass()); }

bool Window::isKeyWindow() const { return Application::shared()->keyWindow().get() == this; }

bool Window::isMainWindow() const { return Application::shared()->mainWindow().get() == this; }

bool Window::canBecomeMainWindow() const { return (styleMask_ & kWindowStyleMaskTitled) && !isPanel(); }

void Window::setVisible(bool visible) {
  // The occlusion notification is posted only when visibility actually flips.
  if (visible_ == visible) return;
  visible_ = visible;
  postWindowNotification(kWindowDidChangeOcclusionStateNotification, self());
}

void Window::orderOut(const runtime::Id&) {
  // Key status is given up before hiding, so the Application never keeps a hidden window as key.
  Application::shared()->windowResignedKey(*this);
  setVisible(false);
}

void Window::orderFront(const runtime::Id&) {
  // Each call ranks the window above all earlier ones, even when it is already visible.
  frontOrder_ = nextFrontOrder();
  if (!visible_) {
    // A window coming back on screen appears where the user is.
    onActiveSpace_ = true;
  } else if (!onActiveSpace_ && (collectionBehavior_ & kWindowCollectionBehaviorMoveToActiveSpace)) {
    // A visible window on another Space stays there unless its collection behaviour has
    // move-to-active-Space.
    onActiveSpace_ = true;
  }
  // Ordering front always clears miniaturisation, which is how deminiaturize ends it.
  miniaturized_ = false;
  setVisible(true);
}

void Window::makeKeyAndOrderFront(const runtime::Id& sender) {
  orderFront(sender);
  becomeKey();
}

void Window::becomeKey() { Application::shared()->windowBecameKey(self()); }

void Window::miniaturize(const runtime::Id& sender) {
  if (miniaturized_) return;
  // The flag is set after orderOut, so the window is hidden and gives up key status before it
  // counts as miniaturised.
  orderOut(sender);
  miniaturized_ = true;
}

void Window::deminiaturize(const runtime::Id& sender) {
  if (!miniaturized_) return;
  makeKeyAndOrderFront(sender);
}

void Window::toggleFullScreen(const runtime::Id&) {
  // Each toggle gets a fresh number. The delayed completion checks it, so a stale callback cannot
  // finish a different transition.
  if (fullScreenTransition_ != 0) return;
  const std::uint64_t transition = ++lastFullScreenTransition_;
  fullScreenTransition_ = transition;
  // With no duration the transition stays pending forever, and every later toggle is ignored.
  if (!fullScreenTransitionDuration_) return;  // this one never ends
  // The direction is fixed when the toggle starts, from the state at that moment.
  const bool entering = !isFullScreen();
  Queue::main()->asyncAfter(*fullScreenTransitionDuration_,
                            [weak = std::weak_ptr<Window>(self()), transition, entering] {
                              if (auto window = weak.lock()) window->finishFullScreenTransition(transition, entering);
                            });
}

void Window::finishFullScreenTransition(std::uint64_t transition, bool entering) {
  if (fullScreenTransition_ != transition) return;
  fullScreenTransition_ = 0;
  applyFullScreen(entering);
  postWindowNotification(entering ? kWindowDidEnterFullScreenNotification : kWindowDidExitFullScreenNotification,
                         self());
}

void Window::applyFullScreen(bool fullScreen) {
  // A no-op when already in the requested state, so a repeated finish does not make a second
  // title-bar window.
  if (fullScreen == isFullScreen()) return;
  if (fullScreen) {
    styleMask_ |= kWindowStyleMaskFullScreen;
    // The style bit is changed even for untitled windows. Only the title-bar move needs a
    // title-bar view.
    if (!titlebarView_) return;
    const Rect strip = convertRectToScreen(titlebarFrameInWindow());
    // Made through make(), so it joins the Application's window list. It is borderless, so it gets
    // no title bar of its own. Its alpha starts at 0.
    fullScreenTitlebarWindow_ = Window::make(strip, kWindowStyleMaskBorderless, titlebarWindowClass());
    fullScreenTitlebarWindow_->setAlphaValue(0);
    titlebarView_->setFrame(Rect::make(0, 0, strip.width(), strip.height()));
    titlebarView_->setWindow(fullScreenTitlebarWindow_);
  } else {
    styleMask_ &= ~kWindowStyleMaskFullScreen;
    if (!titlebarView_) return;
    titlebarView_->setFrame(titlebarFrameInWindow());
    titlebarView_->setWindow(self());
    // std::exchange clears the member before close() runs, so the member never refers to a closed
    // window.
    if (auto titlebarWindow = std::exchange(fullScreenTitlebarWindow_, nullptr)) titlebarWindow->close();
  }
}

bool Window::beginSheet(const std::shared_ptr<Window>& sheet) {
  // Refused for null, for the window itself, when a sheet is already attached, or when the sheet
  // already belongs to another parent.
  if (!sheet || sheet.get() == this || attachedSheet_ || sheet->sheetParent()) return false;
  sheet->isSheet_ = true;
  sheet->sheetParent_ = self();
  attachedSheet_ = sheet;
  sheet->orderFront(nullptr);
  return true;
}

void Window::endSheet(const std::shared_ptr<Window>& sheet) {
  // Only the sheet currently attached is accepted. isSheet_ stays set afterwards.
  if (!sheet || attachedSheet_ != sheet) return;
  attachedSheet_.reset();
  sheet->sheetParent_.reset();
  sheet->orderOut(nullptr);
  postWindowNotification(kWindowDidEndSheetNotification, self());
}

// Window to screen is a pure translation by the frame origin. Size and scale are unchanged.
Rect Window::convertRectToScreen(Rect rect) const { return rect.offsetBy(frame_.origin.x, frame_.origin.y); }

Point Window::convertPointToScreen(Point point) const {
  return Point{point.x + frame_.origin.x, point.y + frame_.origin.y};
}

Point Window::convertPointFromScreen(Point point) const {
  return Point{point.x - frame_.origin.x, point.y - frame_.origin.y};
}

void Window::performClose(const runtime::Id&) {
  // The delegate may release the window while answering, so a strong reference is held until
  // closing ends.
  auto keepAlive = self();
  if (auto delegate = this->delegate()) {
    auto shouldClose = kWindowShouldClose.send(*delegate, keepAlive);
    // Only an explicit NO stops closing. A delegate that gives no answer lets the window close.
    if (shouldClose && !*shouldClose) return;
  }
  close();
}

void Window::close() {
  // Closing twice does nothing, so the notification and the removal from the list happen once.
  if (closed_) return;
  // Removal from the Application's list may drop the list's reference, so a strong one is held
  // through the notification.
  auto keepAlive = self();
  orderOut(nullptr);
  closed_ = true;
  if (auto titlebarWindow = std::exchange(fullScreenTitlebarWindow_, nullptr)) titlebarWindow->close();
  postWindowNotification(kWindowWillCloseNotification, keepAlive);
  Application::shared()->removeWindow(*this);
}

void Window::performZoom(const runtime::Id&) { zoomed_ = !zoomed_; }

std::shared_ptr<Event> Window::nextEventMatchingMask(EventMask mask, double, RunLoopMode, bool dequeue) {
  // The timeout and run-loop mode are ignored; the answer comes straight from the scripted queue.
  return sim::EventQueue::next(mask, dequeue);
}

void Window::receiveEvent(std::shared_ptr<Event> event) {
  // The stored copy drops its window reference. The weak pointer still tracks the original event,
  // so lastReceivedEventIs compares by identity.
  auto record = std::make_shared<Event>(*event);
  record->window = nullptr;
  receivedEvents_.push_back(std::move(record));
  lastReceivedEvent_ = event;
}

}  // namespace platform
