#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/ValueAnimations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform {

class Button;
class Event;
class Screen;
class View;

namespace runtime {
class Class;
}
namespace sim {
class WindowWorld;
}

// Style mask bits.
inline constexpr std::uint64_t kWindowStyleMaskBorderless = 0;
inline constexpr std::uint64_t kWindowStyleMaskTitled = 1u << 0;
inline constexpr std::uint64_t kWindowStyleMaskClosable = 1u << 1;
inline constexpr std::uint64_t kWindowStyleMaskMiniaturizable = 1u << 2;
inline constexpr std::uint64_t kWindowStyleMaskResizable = 1u << 3;
inline constexpr std::uint64_t kWindowStyleMaskFullScreen = 1u << 14;
// A panel that does not activate the application when clicked.
inline constexpr std::uint64_t kWindowStyleMaskNonactivatingPanel = 1u << 7;

// Animation behaviours.
inline constexpr std::int64_t kWindowAnimationBehaviorDefault = 0;
inline constexpr std::int64_t kWindowAnimationBehaviorNone = 2;

// Collection behaviour bits.
inline constexpr std::uint64_t kWindowCollectionBehaviorDefault = 0;
inline constexpr std::uint64_t kWindowCollectionBehaviorCanJoinAllSpaces = 1u << 0;
inline constexpr std::uint64_t kWindowCollectionBehaviorMoveToActiveSpace = 1u << 1;
inline constexpr std::uint64_t kWindowCollectionBehaviorStationary = 1u << 4;
inline constexpr std::uint64_t kWindowCollectionBehaviorFullScreenAuxiliary = 1u << 8;

// The standard buttons of a titled window's title bar.
enum class WindowButton { close = 0, miniaturize = 1, zoom = 2 };

// The height of a title bar, in points.
inline constexpr CGFloat kWindowTitlebarHeight = 28;

// A window of this application. A runtime object of class "NSWindow" (or a
// subclass the host registers, such as its own window class), so that
// actions reach it by selector and its class name can be asked. Windows and
// the application live on the main thread; every member is called there.
//
// The frame is in screen coordinates (origin at the bottom left of the main
// screen); locations in the window's coordinates have their origin at the
// window's bottom left corner.
class Window : public runtime::Object {
 public:
  // `cls` is "NSWindow" or a subclass of it (null: "NSWindow"). The window
  // joins the application's window list (which keeps it until it is closed),
  // starts ordered out, on the active Space, not miniaturised, fully opaque.
  static std::shared_ptr<Window> make(Rect frame, std::uint64_t styleMask,
                                      std::shared_ptr<runtime::Class> cls = nullptr);
  // "NSWindow", registered on first use, with the actions `performClose:`,
  // `performZoom:`, `toggleFullScreen:`, `orderOut:`, `orderFront:`,
  // `makeKeyAndOrderFront:`, `miniaturize:` and `deminiaturize:`.
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  ~Window() override;

  int windowNumber() const { return windowNumber_; }

  // Held weakly. Asked `windowShouldClose:` through the runtime.
  runtime::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const runtime::Id& delegate) { delegate_ = delegate; }

  std::uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(std::uint64_t styleMask) { styleMask_ = styleMask; }
  bool isFullScreen() const { return (styleMask_ & kWindowStyleMaskFullScreen) != 0; }
  // Whether the window is an "NSPanel".
  bool isPanel() const;

  bool isVisible() const { return visible_; }
  bool isOnActiveSpace() const { return onActiveSpace_; }
  bool isMiniaturized() const { return miniaturized_; }
  bool isKeyWindow() const;
  bool isMainWindow() const;
  // Titled windows that are not panels can become main.
  bool canBecomeMainWindow() const;

  void orderOut(const runtime::Id& sender);
  void orderFront(const runtime::Id& sender);
  // Orders the window front and makes it key (and main when it can be).
  // A window that was ordered out appears on the active Space; a visible
  // window on another Space moves to the active one only when its
  // collection behaviour has move-to-active-Space.
  void makeKeyAndOrderFront(const runtime::Id& sender);
  void miniaturize(const runtime::Id& sender);
  void deminiaturize(const runtime::Id& sender);

  std::uint64_t collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }

  // Starts entering or leaving full screen. The transition finishes after the
  // delay the simulation sets for the window (or never), flips the
  // full-screen style bit and posts did-enter or did-exit full screen. A
  // toggle while a transition runs does nothing.
  void toggleFullScreen(const runtime::Id& sender);
  bool isInFullScreenTransition() const { return fullScreenTransition_ != 0; }

  bool isExcludedFromWindowsMenu() const { return excludedFromWindowsMenu_; }
  void setExcludedFromWindowsMenu(bool excluded) { excludedFromWindowsMenu_ = excluded; }

  // Sheets. A window made a sheet by beginSheet stays a sheet; its sheet
  // parent is set while its session runs. endSheet orders the sheet out,
  // detaches it and posts did-end-sheet with this window as the object.
  bool isSheet() const { return isSheet_; }
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
  std::shared_ptr<Window> attachedSheet() const { return attachedSheet_; }
  bool beginSheet(const std::shared_ptr<Window>& sheet);
  void endSheet(const std::shared_ptr<Window>& sheet);

  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);

  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  Rect convertRectToScreen(Rect rect) const;
  Point convertPointToScreen(Point point) const;
  Point convertPointFromScreen(Point point) const;

  // ---- Content, level and ordering -------------------------------------------
  // A window that is not in the application's window list, as the status
  // bar's windows are not.
  static std::shared_ptr<Window> makeOutsideWindowList(Rect frame, std::uint64_t styleMask,
                                                       std::shared_ptr<runtime::Class> cls = nullptr);
  // The view filling the window; it takes the window's size at the origin.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);
  // Moves the window; with `display` its views draw at once.
  void setFrame(Rect frame, bool display);
  void setFrameOrigin(Point origin);
  // The screen holding the largest part of the frame; none when it is on
  // none.
  std::shared_ptr<Screen> screen() const;

  std::int64_t level() const { return level_; }
  void setLevel(std::int64_t level) { level_ = level; }
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool hasShadow) { hasShadow_ = hasShadow; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
  bool canHide() const { return canHide_; }
  void setCanHide(bool canHide) { canHide_ = canHide; }
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool ignores) { ignoresMouseEvents_ = ignores; }
  // The appearance the window's views draw in; none follows the system's.
  const std::optional<std::string>& appearanceName() const { return appearanceName_; }
  void setAppearanceName(std::optional<std::string> name) { appearanceName_ = std::move(name); }
  // How the window server animates the window's ordering in and out
  // (kWindowAnimationBehavior...).
  std::int64_t animationBehavior() const { return animationBehavior_; }
  void setAnimationBehavior(std::int64_t behavior) { animationBehavior_ = behavior; }
  // The backing scale of the window's screen; of the first screen while it
  // is on none, 1 without screens.
  CGFloat backingScaleFactor() const;

  // Orders the window in front of the others of its level even while the
  // application is not active.
  void orderFrontRegardless();
  // Simulation: ranks the windows ordered front, later ones in front; 0 for
  // a window never ordered front.
  std::uint64_t frontOrder() const { return frontOrder_; }

  // Changes made through the animator inside an animation group of positive
  // duration animate: the model value is the target at once and the
  // presented value moves there on the clock. Outside a group they are
  // direct sets. A direct set of the alpha ends its animation.
  class Animator {
   public:
    explicit Animator(Window& window) : window_(window) {}
    void setAlphaValue(double alpha);

   private:
    Window& window_;
  };
  Animator animator() { return Animator(*this); }
  double presentedAlphaValue() const;
  std::vector<ValueAnimations::Running> runningAnimations() const { return animations_->running(); }

  // The close, miniaturise and zoom buttons of a titled window (none for
  // others), in a title-bar view at the top of the window. Each sends its
  // action ("performClose:", "miniaturize:", "performZoom:") to the window
  // and is enabled when the style mask allows it (closable, miniaturizable,
  // resizable). While the window is in full screen the title bar is shown in
  // a window of its own (see fullScreenTitlebarWindow), and the buttons'
  // window is that one.
  std::shared_ptr<Button> standardWindowButton(WindowButton kind) const;
  // The window holding the title bar while this window is in full screen; it
  // is transparent and ordered out until the user reveals it.
  std::shared_ptr<Window> fullScreenTitlebarWindow() const { return fullScreenTitlebarWindow_; }

  // Asks the delegate `windowShouldClose:`; closes unless it answers NO.
  void performClose(const runtime::Id& sender);
  // Orders the window out for good and drops it from the application's list.
  void close();
  bool isClosed() const { return closed_; }
  void performZoom(const runtime::Id& sender);
  bool isZoomed() const { return zoomed_; }

  // A nested event-tracking loop's read: the next queued event whose type is
  // in `mask`, taken off the queue when `dequeue` is set. The simulation
  // answers from the scripted queue (sim::EventQueue) at once and answers
  // none when nothing matching is queued, whatever `untilDate` says. Events
  // keep coming while the window is ordered out, as a drag that hides its
  // window still ends.
  std::shared_ptr<Event> nextEventMatchingMask(EventMask mask, double untilDate, RunLoopMode mode, bool dequeue);

  // Simulation: the events the application dispatched to this window. The
  // records leave out the event's window (this one): an event holds its
  // window strongly, and a window that kept such events would keep itself.
  const std::vector<std::shared_ptr<Event>>& receivedEvents() const { return receivedEvents_; }
  // Simulation: whether `event` itself is the last event dispatched here.
  bool lastReceivedEventIs(const std::shared_ptr<Event>& event) const {
    return event && lastReceivedEvent_.lock() == event;
  }
  void receiveEvent(std::shared_ptr<Event> event);

  // Only make() and subclasses can name the key.
  class Key {
    Key() = default;
    friend class Window;
    friend class Panel;
  };
  Window(Key, std::shared_ptr<runtime::Class> cls, Rect frame, std::uint64_t styleMask);

 protected:
  // Adds a made window to the application's list.
  static void didMake(const std::shared_ptr<Window>& window);

 private:
  friend class Application;
  friend class sim::WindowWorld;

  std::shared_ptr<Window> self() { return std::static_pointer_cast<Window>(shared_from_this()); }
  static std::uint64_t nextFrontOrder();
  void setVisible(bool visible);
  void becomeKey();
  void finishFullScreenTransition(std::uint64_t transition, bool entering);
  // Sets or clears the full-screen bit and moves the title bar to the
  // title-bar window or back.
  void applyFullScreen(bool fullScreen);
  void installTitlebar();
  Rect titlebarFrameInWindow() const;

  const int windowNumber_;
  Rect frame_;
  std::uint64_t styleMask_;
  std::weak_ptr<runtime::Object> delegate_;
  bool visible_ = false;
  bool onActiveSpace_ = true;
  bool miniaturized_ = false;
  std::uint64_t collectionBehavior_ = kWindowCollectionBehaviorDefault;
  bool excludedFromWindowsMenu_ = false;
  bool listedInWindowsMenu_ = true;  // until removeWindowsItem
  bool isSheet_ = false;
  std::weak_ptr<Window> sheetParent_;
  std::shared_ptr<Window> attachedSheet_;
  double alpha_ = 1.0;
  bool closed_ = false;
  bool zoomed_ = false;
  // Simulation: how long a full-screen transition takes; none: forever.
  std::optional<double> fullScreenTransitionDuration_ = 0.5;
  std::uint64_t fullScreenTransition_ = 0;  // the running transition, 0 for none
  std::uint64_t lastFullScreenTransition_ = 0;
  std::vector<std::shared_ptr<Event>> receivedEvents_;
  std::weak_ptr<Event> lastReceivedEvent_;
  std::shared_ptr<View> titlebarView_;
  std::shared_ptr<Button> standardButtons_[3];
  std::shared_ptr<Window> fullScreenTitlebarWindow_;
  std::shared_ptr<View> contentView_;
  std::int64_t level_ = 0;
  std::optional<Color> backgroundColor_;
  bool opaque_ = true;
  bool hasShadow_ = true;
  bool hidesOnDeactivate_ = false;
  bool canHide_ = true;
  bool ignoresMouseEvents_ = false;
  std::optional<std::string> appearanceName_;
  std::int64_t animationBehavior_ = 0;
  std::uint64_t frontOrder_ = 0;
  std::shared_ptr<ValueAnimations> animations_ = ValueAnimations::make();
};

}  // namespace platform
