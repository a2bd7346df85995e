/*
 * Keeps one HomeWindowMotion per process as an associated object of the application, found again
 * by the address of a private key, so the blocks replaced on the host's classes can reach it at
 * any time. When the window is in full screen, both hiding and moving go through exitFullScreen.
 * The first request registers for the window's did-exit notification and a 5.0 s timer, then
 * toggles full screen, and whichever of the two fires first runs every queued completion through
 * finishExit. A generation number ties both signals to one exit, and spaceMoveScheduled_ stays set
 * from scheduling until the move ends.
 */
#include "plugin/host_bridge/HomeWindowMotion.h"

#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace earlink {

namespace {

constexpr double kSpaceMoveDelay = 0.5;
constexpr double kFullScreenExitLimit = 5.0;
// The key the state is attached to the application under; only its address
// matters.
constexpr char kHomeWindowMotionKey = 0;

}  // namespace

// Looks the instance up on the application on each call. When the associated object is missing or
// of another type, a new one is made and attached, so later calls return that same one.
std::shared_ptr<HomeWindowMotion> HomeWindowMotion::shared() {
  auto application = platform::Application::shared();
  auto motion = std::dynamic_pointer_cast<HomeWindowMotion>(application->associatedObject(&kHomeWindowMotionKey));
  if (!motion) {
    motion = std::make_shared<HomeWindowMotion>(Key());
    application->setAssociatedObject(&kHomeWindowMotionKey, motion);
  }
  return motion;
}

HomeWindowMotion::HomeWindowMotion(Key) : Object(nullptr) {}

HomeWindowMotion::~HomeWindowMotion() {
  if (exitObserver_) platform::NotificationCenter::defaultCenter().removeObserver(*exitObserver_);
}

std::weak_ptr<HomeWindowMotion> HomeWindowMotion::weakSelf() {
  return std::static_pointer_cast<HomeWindowMotion>(shared_from_this());
}

void HomeWindowMotion::hide(const std::shared_ptr<platform::Window>& window) {
  if (!window->isFullScreen()) {
    window->orderOut(nullptr);
    return;
  }
  // The window is ordered out only after a successful exit; on a timeout it stays in full screen
  // and on screen.
  exitFullScreen(window, [weakWindow = std::weak_ptr<platform::Window>(window)](bool success) {
    if (!success) return;
    if (auto left = weakWindow.lock()) left->orderOut(nullptr);
  });
}

void HomeWindowMotion::scheduleMoveToActiveSpace(const std::shared_ptr<platform::Window>& window) {
  if (spaceMoveScheduled_) return;
  spaceMoveScheduled_ = true;
  platform::Queue::main()->asyncAfter(
      kSpaceMoveDelay, [weak = weakSelf(), weakWindow = std::weak_ptr<platform::Window>(window)] {
        auto self = weak.lock();
        if (!self) return;
        auto window = weakWindow.lock();
        // The window moves only when, 0.5 s on, the application is active and the window still
        // exists, is visible, is off the active Space and is not minimised. Otherwise the flag is
        // cleared so the next request schedules again.
        if (window && platform::Application::shared()->isActive() && window->isVisible() &&
            !window->isOnActiveSpace() && !window->isMiniaturized()) {
          platform::nslog("[HomeWindowCloseOverride] Home window is on no visible Space; moving it to the current one");
          self->moveToActiveSpace(window);
        } else {
          self->spaceMoveScheduled_ = false;
        }
      });
}

void HomeWindowMotion::moveToActiveSpace(const std::shared_ptr<platform::Window>& window) {
  if (!window->isFullScreen()) {
    moveNow(window);
    spaceMoveScheduled_ = false;
    return;
  }
  // The flag is cleared only once the move is done, including after a full-screen exit, so
  // requests made during the exit fold into this move.
  exitFullScreen(window, [weak = weakSelf(), weakWindow = std::weak_ptr<platform::Window>(window)](bool success) {
    auto self = weak.lock();
    if (!self) return;
    auto left = weakWindow.lock();
    if (success && left) moveNow(left);
    self->spaceMoveScheduled_ = false;
  });
}

void HomeWindowMotion::moveNow(const std::shared_ptr<platform::Window>& window) {
  // The window moves by switching its collection behaviour to move-to-active-space, then ordering
  // it out and back in front. The old behaviour is put back on the next turn of the main queue
  // rather than at once, so the reordering above happens while the changed behaviour is set.
  const std::uint64_t remembered = window->collectionBehavior();
  window->setCollectionBehavior(platform::kWindowCollectionBehaviorMoveToActiveSpace);
  window->orderOut(nullptr);
  window->makeKeyAndOrderFront(nullptr);
  platform::Queue::main()->async([weakWindow = std::weak_ptr<platform::Window>(window), remembered] {
    if (auto moved = weakWindow.lock()) moved->setCollectionBehavior(remembered);
  });
}

void HomeWindowMotion::exitFullScreen(const std::shared_ptr<platform::Window>& window, ExitCompletion completion) {
  pendingExitCompletions_.push_back(std::move(completion));
  if (pendingExitCompletions_.size() > 1) return;  // an exit runs; this one waits for it
  // Each exit gets a new generation, and both the notification and the timer carry it. After one
  // of them has finished this exit, the other finds the list empty, or a newer generation, and
  // does nothing.
  const std::uint64_t generation = ++exitGeneration_;
  exitObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidExitFullScreenNotification, platform::notificationIdentity(*window),
      platform::Queue::main(), [weak = weakSelf(), generation](const platform::Notification&) {
        if (auto self = weak.lock()) self->finishExit(true, generation);
      });
  platform::Queue::main()->asyncAfter(
      kFullScreenExitLimit,
      [weak = weakSelf(), weakWindow = std::weak_ptr<platform::Window>(window), generation] {
        auto self = weak.lock();
        if (!self) return;
        auto stillThere = weakWindow.lock();
        self->finishExit(stillThere && !stillThere->isFullScreen(), generation);
      });
  window->toggleFullScreen(nullptr);
}

void HomeWindowMotion::finishExit(bool success, std::uint64_t generation) {
  if (generation != exitGeneration_ || pendingExitCompletions_.empty()) return;
  if (exitObserver_) {
    platform::NotificationCenter::defaultCenter().removeObserver(*exitObserver_);
    exitObserver_.reset();
  }
  if (!success) {
    platform::nslog("[HomeWindowCloseOverride] Home window did not leave full screen within {:.1f} s",
                    kFullScreenExitLimit);
  }
  // The list is moved out before any completion runs. A completion that asks for another exit then
  // finds the list empty and starts a new exit with a new generation, instead of being added to
  // the list being called.
  std::vector<ExitCompletion> completions = std::exchange(pendingExitCompletions_, {});
  for (auto& completion : completions) completion(success);
}

}  // namespace earlink
