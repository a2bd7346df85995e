/*
 * Simulates the keyboard's HID state and the route its events take to applications. One mutex
 * guards the state: held keys, caps lock, an optional flags override, the secure-input switch,
 * creation switches, registered taps and the records. Each typed or posted event gets a snapshot
 * of the tap chain and moves through it one tap at a time, through each tap's run loop. The
 * continuation a tap calls resumes routing at the next tap. When the chain ends, the event is
 * recorded and key downs and ups go to the frontmost simulated application. Routing calls taps and
 * the application without holding the mutex.
 */
#include "platform/events/sim/SimKeyboard.h"

#include <algorithm>

#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/foundation/Clock.h"

namespace platform::sim {
namespace {

constexpr std::uint16_t kCapsLockKeyCode = 57;

// The device-independent flag of each modifier key.
cg::EventFlags flagOfKey(std::uint16_t keyCode) {
  // Ordinary keys give 0, so holding them adds no flag. Two key codes share each of control,
  // option, command and shift. Caps lock is absent and is handled through capsLock_.
  switch (keyCode) {
    case 63:
      return cg::kEventFlagMaskSecondaryFn;
    case 59:
    case 62:
      return cg::kEventFlagMaskControl;
    case 58:
    case 61:
      return cg::kEventFlagMaskAlternate;
    case 55:
    case 54:
      return cg::kEventFlagMaskCommand;
    case 56:
    case 60:
      return cg::kEventFlagMaskShift;
    default:
      return 0;
  }
}

}  // namespace

SimKeyboard& SimKeyboard::shared() {
  // Deliberately never deleted, so tap continuations that capture it stay usable through static
  // teardown.
  static SimKeyboard* keyboard = new SimKeyboard;
  return *keyboard;
}

void SimKeyboard::reset() {
  // Taps are invalidated before the mutex is taken. Invalidation runs stranded continuations,
  // which route and lock the mutex, so holding it here would deadlock. Events released this way
  // are recorded, and those records are then cleared below.
  std::vector<std::shared_ptr<cg::EventTap>> live = taps();
  for (auto& tap : live) tap->invalidate();
  std::lock_guard lock(mutex_);
  keysDown_.clear();
  capsLock_ = false;
  flagsOverride_.reset();
  secureInput_ = false;
  refuses_.clear();
  attempts_.clear();
  failsSources_ = false;
  taps_.clear();
  delivered_.clear();
  dropped_.clear();
  failsEventSources_ = false;
  keyboardEventBudget_.reset();
  posted_.clear();
}

cg::EventFlags SimKeyboard::flagsLocked() const {
  // A set override wins outright until a modifier key clears it. Otherwise, with caps lock on and
  // key 56 held, the result is 0x10000 | 0x20000 = 0x30000.
  if (flagsOverride_) return *flagsOverride_;
  cg::EventFlags flags = capsLock_ ? cg::kEventFlagMaskAlphaShift : 0;
  for (std::uint16_t key : keysDown_) flags |= flagOfKey(key);
  return flags;
}

void SimKeyboard::keyDown(std::uint16_t keyCode) {
  cg::EventFlags flags;
  {
    std::lock_guard lock(mutex_);
    // Unlike the modifier calls, this keeps any flags override in place.
    keysDown_.insert(keyCode);
    flags = flagsLocked();
  }
  postEvent(cg::EventType::KeyDown, keyCode, flags);
}

void SimKeyboard::keyRepeat(std::uint16_t keyCode) {
  // The held-key state is left unchanged; the event only carries autorepeat 1 and the current
  // flags.
  postEvent(cg::EventType::KeyDown, keyCode, flagsState(), 0, true);
}

void SimKeyboard::keyUp(std::uint16_t keyCode) {
  cg::EventFlags flags;
  {
    std::lock_guard lock(mutex_);
    keysDown_.erase(keyCode);
    flags = flagsLocked();
  }
  postEvent(cg::EventType::KeyUp, keyCode, flags);
}

void SimKeyboard::modifierDown(std::uint16_t keyCode) {
  cg::EventFlags flags;
  {
    std::lock_guard lock(mutex_);
    // Pressing a real modifier ends any override set by setFlagsState, so the flags again follow
    // the held keys.
    flagsOverride_.reset();
    if (keyCode == kCapsLockKeyCode) {
      // Caps lock toggles on each press and ignores release. Down, up, down leaves it off.
      capsLock_ = !capsLock_;
    } else {
      keysDown_.insert(keyCode);
    }
    flags = flagsLocked();
  }
  postEvent(cg::EventType::FlagsChanged, keyCode, flags);
}

void SimKeyboard::modifierUp(std::uint16_t keyCode) {
  cg::EventFlags flags;
  {
    std::lock_guard lock(mutex_);
    flagsOverride_.reset();
    keysDown_.erase(keyCode);
    flags = flagsLocked();
  }
  postEvent(cg::EventType::FlagsChanged, keyCode, flags);
}

void SimKeyboard::postEvent(cg::EventType type, std::uint16_t keyCode, cg::EventFlags flags, std::uint64_t timestamp,
                            bool autorepeat) {
  auto event = std::make_shared<cg::Event>();
  event->setType(type);
  event->setIntegerValueField(cg::EventField::KeyboardEventKeycode, keyCode);
  event->setIntegerValueField(cg::EventField::KeyboardEventAutorepeat, autorepeat ? 1 : 0);
  event->setFlags(flags);
  // A nonzero timestamp is kept as given, which lets tests post events with a chosen time.
  event->setTimestamp(timestamp ? timestamp : machAbsoluteTime());
  std::vector<std::weak_ptr<cg::EventTap>> chain;
  {
    std::lock_guard lock(mutex_);
    // Secure input hides keyboard events from every tap.
    if (!secureInput_) chain = chainLocked(cg::EventTapLocation::HID);
  }
  route(std::move(event), std::move(chain), 0);
}

std::vector<std::weak_ptr<cg::EventTap>> SimKeyboard::chainLocked(cg::EventTapLocation location) const {
  std::vector<std::weak_ptr<cg::EventTap>> chain;
  for (auto level : {cg::EventTapLocation::HID, cg::EventTapLocation::Session}) {
    // A HID-level entry passes HID taps and then session taps; a session-level entry skips the HID
    // taps.
    if (level == cg::EventTapLocation::HID && location == cg::EventTapLocation::Session) continue;
    std::vector<std::weak_ptr<cg::EventTap>> taps;
    for (const auto& weak : taps_) {
      auto tap = weak.lock();
      if (!tap || tap->location() != level) continue;
      // Head-inserted taps go in front in reverse creation order, and tail-appended taps follow in
      // creation order. Taps created as A(tail), B(head), C(head), D(tail) give C, B, A, D.
      // Expired taps are left out, and invalid ones are skipped later by route().
      if (tap->placement() == cg::EventTapPlacement::HeadInsert) {
        taps.insert(taps.begin(), weak);
      } else {
        taps.push_back(weak);
      }
    }
    chain.insert(chain.end(), taps.begin(), taps.end());
  }
  return chain;
}

void SimKeyboard::postFromApplication(cg::EventTapLocation location, const cg::Event& event) {
  auto copy = std::make_shared<cg::Event>(event);
  std::vector<std::weak_ptr<cg::EventTap>> chain;
  {
    std::lock_guard lock(mutex_);
    // The posting is recorded with its uptime before routing, and even when secure input leaves
    // the chain empty.
    posted_.push_back({location, event.type(), event.integerValueField(cg::EventField::KeyboardEventKeycode),
                       event.flags(), uptime()});
    if (!secureInput_) chain = chainLocked(location);
  }
  route(std::move(copy), std::move(chain), 0);
}

void SimKeyboard::setFailsEventSourceCreation(bool fails) {
  std::lock_guard lock(mutex_);
  failsEventSources_ = fails;
}

void SimKeyboard::setKeyboardEventBudget(std::optional<int> remaining) {
  std::lock_guard lock(mutex_);
  keyboardEventBudget_ = remaining;
}

bool SimKeyboard::allowsEventSourceCreation() const {
  std::lock_guard lock(mutex_);
  return !failsEventSources_;
}

bool SimKeyboard::allowsKeyboardEventCreation() {
  std::lock_guard lock(mutex_);
  if (!keyboardEventBudget_) return true;
  // With a budget of 2, the first two creations succeed and the third is refused; nullopt means no
  // limit.
  if (*keyboardEventBudget_ <= 0) return false;
  --*keyboardEventBudget_;
  return true;
}

std::vector<SimKeyboard::PostedEvent> SimKeyboard::postedEvents() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void SimKeyboard::route(std::shared_ptr<cg::Event> event, std::vector<std::weak_ptr<cg::EventTap>> chain,
                        std::size_t index) {
  for (; index < chain.size(); ++index) {
    auto tap = chain[index].lock();
    // Dead or invalidated taps are skipped as if absent.
    if (!tap || !tap->isValid()) continue;
    // The continuation copies the chain so that it outlives this call. It resumes at the next tap,
    // on whichever thread the tap's run loop uses.
    auto next = [this, chain, index](std::shared_ptr<cg::Event> passed) { route(std::move(passed), chain, index + 1); };
    // A successful delivery ends this call; the tap's drain continues the route later. A false
    // return means no live source, so the tap is passed by.
    if (tap->deliver({event->type(), event, next})) return;
  }
  DeliveredEvent delivered = record(*event);
  {
    std::lock_guard lock(mutex_);
    delivered_.push_back(delivered);
  }
  // Flags-changed and tap-disabled types are recorded but not forwarded to the application.
  if (delivered.type != cg::EventType::KeyDown && delivered.type != cg::EventType::KeyUp) return;
  if (auto app = AppKitWorld::shared().frontmostSimApplication()) {
    app->handleKeyEvent(static_cast<std::uint16_t>(delivered.keyCode), delivered.flags,
                        delivered.type == cg::EventType::KeyDown);
  }
}

SimKeyboard::DeliveredEvent SimKeyboard::record(const cg::Event& event) {
  return {event.type(), event.integerValueField(cg::EventField::KeyboardEventKeycode), event.flags(),
          event.integerValueField(cg::EventField::KeyboardEventAutorepeat) != 0};
}

void SimKeyboard::setKeyState(std::uint16_t keyCode, bool down) {
  // Only the HID state changes; no event is posted and no tap sees anything.
  std::lock_guard lock(mutex_);
  if (down) {
    keysDown_.insert(keyCode);
  } else {
    keysDown_.erase(keyCode);
  }
}

void SimKeyboard::setFlagsState(cg::EventFlags flags) {
  std::lock_guard lock(mutex_);
  flagsOverride_ = flags;
}

bool SimKeyboard::keyState(std::uint16_t keyCode) const {
  std::lock_guard lock(mutex_);
  return keysDown_.contains(keyCode);
}

cg::EventFlags SimKeyboard::flagsState() const {
  std::lock_guard lock(mutex_);
  return flagsLocked();
}

void SimKeyboard::setSecureEventInput(bool enabled) {
  std::lock_guard lock(mutex_);
  secureInput_ = enabled;
}

bool SimKeyboard::secureEventInput() const {
  std::lock_guard lock(mutex_);
  return secureInput_;
}

void SimKeyboard::setRefusesTapCreation(cg::EventTapLocation location, bool refuses) {
  std::lock_guard lock(mutex_);
  refuses_[location] = refuses;
}

void SimKeyboard::setFailsRunLoopSourceCreation(bool fails) {
  std::lock_guard lock(mutex_);
  failsSources_ = fails;
}

int SimKeyboard::tapCreationAttempts(cg::EventTapLocation location) const {
  std::lock_guard lock(mutex_);
  auto it = attempts_.find(location);
  return it == attempts_.end() ? 0 : it->second;
}

bool SimKeyboard::allowsTapCreation(cg::EventTapLocation location) {
  std::lock_guard lock(mutex_);
  // Attempts are counted even when creation is refused. operator[] inserts false for a level never
  // configured, so such a level allows taps.
  ++attempts_[location];
  return !refuses_[location];
}

bool SimKeyboard::allowsRunLoopSourceCreation() const {
  std::lock_guard lock(mutex_);
  return !failsSources_;
}

void SimKeyboard::registerTap(const std::shared_ptr<cg::EventTap>& tap) {
  std::lock_guard lock(mutex_);
  // Expired entries are pruned before each append, so the vector keeps creation order without
  // growing with dead taps.
  taps_.erase(std::remove_if(taps_.begin(), taps_.end(), [](const auto& weak) { return weak.expired(); }),
              taps_.end());
  taps_.push_back(tap);
}

std::vector<std::shared_ptr<cg::EventTap>> SimKeyboard::taps() const {
  std::vector<std::shared_ptr<cg::EventTap>> out;
  std::lock_guard lock(mutex_);
  // The HID entry point covers both levels, so this lists every valid tap in delivery order.
  for (const auto& weak : chainLocked(cg::EventTapLocation::HID)) {
    auto tap = weak.lock();
    if (tap && tap->isValid()) out.push_back(std::move(tap));
  }
  return out;
}

void SimKeyboard::disableTap(const std::shared_ptr<cg::EventTap>& tap, DisableCause cause) {
  // Does nothing for a null or invalidated tap.
  if (!tap || !tap->isValid()) return;
  switch (cause) {
    case DisableCause::Timeout:
      tap->disableBySystem(cg::EventType::TapDisabledByTimeout);
      break;
    case DisableCause::UserInput:
      tap->disableBySystem(cg::EventType::TapDisabledByUserInput);
      break;
    case DisableCause::Silently:
      tap->disableBySystem(cg::EventType::Null);
      break;
  }
}

cg::Event* SimKeyboard::callTap(const std::shared_ptr<cg::EventTap>& tap, cg::EventType type, cg::Event* event) {
  // Bypasses the queue, mask, enabled state and options; the result is returned unchanged and
  // nothing is routed.
  return tap->callback_(tap.get(), type, event, tap->userInfo_);
}

std::vector<SimKeyboard::DeliveredEvent> SimKeyboard::applicationEvents() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<SimKeyboard::DeliveredEvent> SimKeyboard::droppedEvents() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void SimKeyboard::noteDropped(const std::shared_ptr<cg::Event>& event) {
  std::lock_guard lock(mutex_);
  // Called from a tap's drain when its callback returns null.
  dropped_.push_back(record(*event));
}

void SimKeyboard::clearRecords() {
  // Only the records are cleared; key state, switches and taps are kept.
  std::lock_guard lock(mutex_);
  delivered_.clear();
  dropped_.clear();
  posted_.clear();
}

}  // namespace platform::sim
