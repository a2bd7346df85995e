#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"

#include <utility>

#include "platform/appkit/AnimationContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Plist.h"
#include "platform/quartz/TimingFunction.h"

namespace earlink {

std::shared_ptr<HotkeyIndicatorDisplayHandoff> HotkeyIndicatorDisplayHandoff::make(Hooks hooks) {
  return std::make_shared<HotkeyIndicatorDisplayHandoff>(Key(), std::move(hooks));
}

HotkeyIndicatorDisplayHandoff::~HotkeyIndicatorDisplayHandoff() {
  stopMonitoring();
  if (ghostPanel_) ghostPanel_->orderOut(nullptr);
}

// ---- Screens ------------------------------------------------------------------------

std::optional<std::uint32_t> HotkeyIndicatorDisplayHandoff::displayID(const std::shared_ptr<platform::Screen>& screen) {
  if (!screen) return std::nullopt;
  std::optional<std::uint64_t> number =
      platform::plist::getUInt64(screen->deviceDescription(), platform::kScreenNumberKey);
  if (!number || *number > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

std::shared_ptr<platform::Screen> HotkeyIndicatorDisplayHandoff::screenUnderPointer() {
  const platform::Point pointer = platform::Event::mouseLocation();
  for (const auto& screen : platform::Screen::screens()) {
    if (screen->frame().containsPoint(pointer)) return screen;
  }
  return nullptr;
}

std::shared_ptr<platform::Screen> HotkeyIndicatorDisplayHandoff::preferredScreen() {
  const auto screens = platform::Screen::screens();
  if (preferredDisplayID) {
    for (const auto& screen : screens) {
      if (displayID(screen) == preferredDisplayID) return screen;
    }
  }
  std::shared_ptr<platform::Screen> fallback = screenUnderPointer();
  if (!fallback) fallback = platform::Screen::mainScreen();
  if (!fallback && !screens.empty()) fallback = screens.front();
  preferredDisplayID = displayID(fallback);
  return fallback;
}

// ---- Monitoring ---------------------------------------------------------------------

void HotkeyIndicatorDisplayHandoff::startMonitoring() {
  if (!pointerEventMonitors_.empty()) return;
  if (auto screen = screenUnderPointer()) pointerMoved(screen);
  std::weak_ptr<HotkeyIndicatorDisplayHandoff> weak = weak_from_this();
  auto follow = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto screen = screenUnderPointer()) self->pointerMoved(screen);
  };
  pointerEventMonitors_.push_back(platform::Event::addGlobalMonitorForEventsMatchingMask(
      kPointerEventMask, [follow](std::shared_ptr<platform::Event>) { follow(); }));
  pointerEventMonitors_.push_back(platform::Event::addLocalMonitorForEventsMatchingMask(
      kPointerEventMask, [follow](std::shared_ptr<platform::Event> event) {
        follow();
        return event;
      }));
}

void HotkeyIndicatorDisplayHandoff::stopMonitoring() {
  for (platform::Event::MonitorToken token : pointerEventMonitors_) platform::Event::removeMonitor(token);
  pointerEventMonitors_.clear();
}

// ---- Moves ----------------------------------------------------------------------------

void HotkeyIndicatorDisplayHandoff::pointerMoved(const std::shared_ptr<platform::Screen>& screen) {
  const std::optional<std::uint32_t> id = displayID(screen);
  if (!id) return;
  if (phase_ == Phase::crossfading) {
    // The crossfade's end decides what happens next.
    targetDisplayID = id;
    return;
  }
  if (id == preferredDisplayID) return;
  if (callCanCrossfade()) {
    targetDisplayID = id;
    beginCrossfade();
    return;
  }
  preferredDisplayID = id;
  // A target left by a crossfade that could not begin is not a move in
  // flight any more.
  targetDisplayID.reset();
  callPositionPanel();
}

void HotkeyIndicatorDisplayHandoff::beginCrossfade() {
  if (phase_ == Phase::crossfading || !targetDisplayID) return;
  auto panel = panel_.lock();
  std::shared_ptr<platform::Panel> ghost;
  if (panel) {
    if (auto make = hooks_.makeGhostPanel) ghost = make(panel);
  }
  if (!ghost) {
    // Nothing is moving, so no target is kept that a later cancel or Reduce
    // Motion change would act on; the next pointer event sets one again.
    targetDisplayID.reset();
    return;
  }
  const std::uint64_t generation = ++generation_;
  phase_ = Phase::crossfading;
  ghostPanel_ = ghost;
  if (auto willBegin = hooks_.handoffWillBegin) willBegin();

  panel->setAlphaValue(0);
  preferredDisplayID = targetDisplayID;
  callPositionPanel();
  ghost->orderFrontRegardless();
  panel->orderFrontRegardless();

  std::weak_ptr<HotkeyIndicatorDisplayHandoff> weak = weak_from_this();
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(kCrossfadeDuration);
        context.setTimingFunction(platform::TimingFunction::easeInEaseOut());
        ghost->animator().setAlphaValue(0);
        panel->animator().setAlphaValue(1);
      },
      [weak, generation] {
        platform::Queue::main()->async([weak, generation] {
          if (auto self = weak.lock()) self->finishCrossfade(generation);
        });
      });
}

void HotkeyIndicatorDisplayHandoff::finishCrossfade(std::uint64_t generation) {
  if (generation != generation_ || phase_ != Phase::crossfading) return;
  if (!callIsResting()) {
    // The indicator left its resting state meanwhile: end the crossfade as
    // cancelled instead of leaving it running for ever.
    cancelCrossfade();
    if (auto panel = panel_.lock()) panel->setAlphaValue(1);
    return;
  }
  auto panel = panel_.lock();
  if (!panel) return;
  dropGhost();
  panel->setAlphaValue(1);
  const std::optional<std::uint32_t> target = targetDisplayID;
  targetDisplayID.reset();
  phase_ = Phase::idle;
  if (!target || target == preferredDisplayID) {
    callHandoffDidEnd(true);
    return;
  }
  // The pointer reached another display meanwhile.
  targetDisplayID = target;
  beginCrossfade();
  // When that crossfade cannot begin, this one still ended: say so, or the
  // panel would wait for the end for ever.
  if (phase_ == Phase::idle) callHandoffDidEnd(true);
}

void HotkeyIndicatorDisplayHandoff::cancelCrossfade() {
  if (phase_ == Phase::idle && !targetDisplayID) return;
  ++generation_;
  dropGhost();
  targetDisplayID.reset();
  phase_ = Phase::idle;
  callHandoffDidEnd(false);
}

void HotkeyIndicatorDisplayHandoff::dropGhost() {
  // Closed, not only ordered out: the application keeps a window in its list
  // until it is closed, so every crossfade would leave its ghost behind.
  if (auto ghost = std::exchange(ghostPanel_, nullptr)) ghost->close();
}

bool HotkeyIndicatorDisplayHandoff::callCanCrossfade() const {
  auto block = hooks_.canCrossfade;
  return block && block();
}

bool HotkeyIndicatorDisplayHandoff::callIsResting() const {
  auto block = hooks_.isResting;
  return block && block();
}

void HotkeyIndicatorDisplayHandoff::callPositionPanel() const {
  if (auto block = hooks_.positionPanel) block();
}

void HotkeyIndicatorDisplayHandoff::callHandoffDidEnd(bool completed) const {
  if (auto block = hooks_.handoffDidEnd) block(completed);
}

}  // namespace earlink
