/*
 * Runs a keyboard event tap on its own thread and turns key events into classified hotkey events
 * for the host. The owner calls start, update, stop and reportConfigurationRejected from any
 * thread; these take lock_ to swap the shared snapshot, the handlers and serviceGeneration_, and
 * post work through performOnTapThread, which queues blocks until the tap thread publishes its run
 * loop. The tap thread owns the reducer state, the pending events and the recovery bookkeeping: it
 * creates the tap, feeds each key event to GlobalHotkeyReducer, and on a half-second timer checks
 * permission, secure input, the capture deadline and stale keys. Each stop bumps
 * serviceGeneration_, so blocks, ticks and notifications from an older cycle find a mismatch and
 * do nothing.
 */
#include "plugin/hotkey/GlobalHotkeyEventTap.h"

#include <algorithm>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/Workspace.h"
#include "platform/events/EventSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"

namespace earlink {
namespace {

using platform::RunLoop;
using platform::RunLoopMode;
namespace cg = platform::cg;

// The names appkit does not export yet.
constexpr char kScreenIsLockedNotification[] = "com.apple.screenIsLocked";
constexpr char kScreenIsUnlockedNotification[] = "com.apple.screenIsUnlocked";

// Maintenance timer period. The permission poll and the stale-key sweep run at most every 5.0 s,
// that is, every tenth tick.
constexpr double kMaintenanceInterval = 0.5;
constexpr double kPermissionPollInterval = 5.0;
constexpr double kStaleKeySweepInterval = 5.0;
constexpr double kStalePressConfirmDelay = 0.5;
// Three creation failures within 1.0 s park retries for 1.0 s.
constexpr double kCreationFailureWindow = 1.0;
constexpr std::size_t kFailuresThatPark = 3;
constexpr double kParkingDuration = 1.0;

// Monotonic uptime in seconds; the capture deadline, timer fire dates, reconcile times and health
// timestamps all use it.
double now() { return platform::uptime(); }

// Event time stamps are mach ticks; one ahead of the mach clock is taken as
// nanoseconds already.
double eventSeconds(std::uint64_t ticks) {
  static const platform::MachTimebase timebase = platform::machTimebase();
  long double nanos = ticks;
  // For example, with a timebase of 125/3, 24,000,000 ticks become 1,000,000,000 ns, which is 1.0
  // s.
  if (platform::machAbsoluteTime() >= ticks) nanos = nanos * timebase.numer / timebase.denom;
  return static_cast<double>(nanos / 1e9L);
}

}  // namespace

// Always owned by a shared_ptr, because start, update, stop and the observers capture
// weak_from_this().
std::shared_ptr<GlobalHotkeyEventTap> GlobalHotkeyEventTap::make() {
  return std::make_shared<GlobalHotkeyEventTap>(Key());
}

GlobalHotkeyEventTap::~GlobalHotkeyEventTap() {
  // The owner stops the service first; should it not, do the stop duties that
  // need no reference to this object (the cleanup block finds it gone).
  removeObservers();
  std::shared_ptr<cg::EventTap> tap;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(lock_);
    tap = std::move(tap_);
    loop = std::move(runLoop_);
  }
  if (tap) {
    tap->enable(false);
    tap->invalidate();
  }
  // The stop has to run on the loop's own thread, so it is posted as a block that captures nothing
  // of this object.
  if (loop) loop->perform([] { RunLoop::current()->stop(); }, RunLoopMode::Common);
}

bool GlobalHotkeyEventTap::isRunning() const {
  std::lock_guard lock(lock_);
  return isRunning_;
}

bool GlobalHotkeyEventTap::generationMatches(std::uint64_t generation) const {
  std::lock_guard lock(lock_);
  return serviceGeneration_ == generation;
}

// ---------------------------------------------------------------------------
// Owner's side

void GlobalHotkeyEventTap::start(GlobalHotkeyServiceSnapshot snapshot, Handler eventHandler, Handler healthHandler) {
  // Built before the lock is taken, so the critical section only swaps pointers.
  auto shared = std::make_shared<const GlobalHotkeyServiceSnapshot>(snapshot);
  bool wasRunning;
  std::uint64_t generation;
  {
    std::lock_guard lock(lock_);
    snapshot_ = std::move(shared);
    eventHandler_ = std::move(eventHandler);
    healthHandler_ = std::move(healthHandler);
    wasRunning = isRunning_;
    isRunning_ = true;
    // Only a fresh start bumps the generation; a start while running keeps it, so blocks already
    // queued stay valid.
    if (!wasRunning) ++serviceGeneration_;
    generation = serviceGeneration_;
  }
  // A start while running only replaces the snapshot and the handlers; the thread's tap, timer and
  // reducer state carry on.
  if (wasRunning) {
    // Stored but not applied, a capture-mode snapshot would swallow every key
    // with no capture deadline to end it: apply it as an update does.
    if (snapshot.isCapturing()) {
      std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
      performOnTapThread([weak, generation, snapshot = std::move(snapshot)] {
        if (auto self = weak.lock()) self->applyStoredSnapshot(generation, snapshot);
      });
    }
    return;
  }
  registerObservers();
  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  // The thread gets only a weak reference and the generation, so a destroyed service or a stop
  // before it runs makes it exit.
  auto thread = platform::Thread::make([weak, generation] { threadMain(weak, generation); });
  thread->setName(kGlobalHotkeyTapThreadName);
  thread->setQualityOfService(platform::QualityOfService::UserInteractive);
  thread->start();
}

void GlobalHotkeyEventTap::update(GlobalHotkeyServiceSnapshot snapshot) {
  std::uint64_t generation;
  {
    std::lock_guard lock(lock_);
    // Read now, so that if a stop comes before the block runs, applyStoredSnapshot sees the
    // mismatch and drops the snapshot.
    generation = serviceGeneration_;
  }
  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  performOnTapThread([weak, generation, snapshot = std::move(snapshot)] {
    if (auto self = weak.lock()) self->applyStoredSnapshot(generation, snapshot);
  });
}

void GlobalHotkeyEventTap::reportConfigurationRejected() {
  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  performOnTapThread([weak] {
    if (auto self = weak.lock()) self->emitHealth(GlobalHotkeyHealthReason::configurationRejected);
  });
}

void GlobalHotkeyEventTap::stop() {
  bool wasRunning;
  std::uint64_t generation;
  std::shared_ptr<cg::EventTap> tap;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(lock_);
    wasRunning = isRunning_;
    isRunning_ = false;
    snapshot_.reset();
    // Bumping here voids every queued block, timer tick and notification that carries the old
    // generation.
    generation = ++serviceGeneration_;
    tap = std::move(tap_);
    runLoopSource_.reset();
    // The old loop stops being reachable at once: work posted for a later
    // start waits for that start's thread instead of landing on this one.
    loop = std::move(runLoop_);
    // Until that thread has ended, the tap-thread state is still its own.
    if (loop) ++retiringTapThreads_;
  }
  // A stop on a stopped service still bumps the generation and clears the snapshot above, but
  // skips observer removal and cleanup.
  if (!wasRunning) return;
  removeObservers();
  if (tap) {
    tap->enable(false);
    tap->invalidate();
  }
  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  auto cleanup = [weak, generation] {
    if (auto self = weak.lock()) self->stopCleanup(generation);
  };
  // With no published loop, the cleanup waits in pendingBlocks_; whichever thread publishes next
  // runs it, and its generation check makes it do nothing if a newer start came first.
  if (loop) {
    loop->perform(
        [cleanup = std::move(cleanup)] {
          cleanup();
          // The cycle this thread served is over whether or not a newer start
          // came first; ending now keeps that start's thread from waiting.
          RunLoop::current()->stop();
        },
        RunLoopMode::Common);
  } else {
    performOnTapThread(std::move(cleanup));
  }
}

// Blocks posted before the tap thread publishes its loop wait in pendingBlocks_; threadMain hands
// them over in posting order.
void GlobalHotkeyEventTap::performOnTapThread(std::function<void()> block) {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(lock_);
    if (!runLoop_) {
      pendingBlocks_.push_back(std::move(block));
      return;
    }
    loop = runLoop_;
  }
  loop->perform(std::move(block), RunLoopMode::Common);
}

void GlobalHotkeyEventTap::registerObservers() {
  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  // Builds a callback that reads the generation when the notification arrives and carries it to
  // the tap thread, so a stop between arrival and handling voids it.
  auto generationalObserver = [weak](bool sleepOrLock, GlobalHotkeyHealthReason reason) {
    return [weak, sleepOrLock, reason](const platform::Notification&) {
      auto self = weak.lock();
      if (!self) return;
      std::uint64_t generation;
      {
        std::lock_guard lock(self->lock_);
        generation = self->serviceGeneration_;
      }
      self->performOnTapThread([weak, generation, sleepOrLock, reason] {
        auto service = weak.lock();
        if (!service) return;
        if (sleepOrLock) {
          service->handleSleepOrLock(generation, reason);
        } else {
          service->handleWakeOrUnlock(generation, reason);
        }
      });
    };
  };
  auto& workspace = platform::NotificationCenter::workspaceCenter();
  auto& distributed = platform::NotificationCenter::distributedCenter();
  auto& application = platform::NotificationCenter::defaultCenter();
  std::vector<std::pair<platform::NotificationCenter*, platform::NotificationCenter::Token>> observers;
  observers.emplace_back(&workspace,
                         workspace.addObserver(platform::kWorkspaceWillSleepNotification, nullptr, nullptr,
                                               generationalObserver(true, GlobalHotkeyHealthReason::willSleep)));
  observers.emplace_back(&workspace, workspace.addObserver(platform::kWorkspaceDidWakeNotification, nullptr, nullptr,
                                                           generationalObserver(false, GlobalHotkeyHealthReason::didWake)));
  observers.emplace_back(&distributed,
                         distributed.addObserver(kScreenIsLockedNotification, nullptr, nullptr,
                                                 generationalObserver(true, GlobalHotkeyHealthReason::sessionLocked)));
  observers.emplace_back(&distributed,
                         distributed.addObserver(kScreenIsUnlockedNotification, nullptr, nullptr,
                                                 generationalObserver(false, GlobalHotkeyHealthReason::sessionUnlocked)));
  // Activation clears retry parking on the tap thread, so the next maintenance tick may try to
  // create the tap at once.
  observers.emplace_back(&application, application.addObserver(platform::kApplicationDidBecomeActiveNotification,
                                                               nullptr, nullptr, [weak](const platform::Notification&) {
                                                                 auto self = weak.lock();
                                                                 if (!self) return;
                                                                 self->performOnTapThread([weak] {
                                                                   if (auto service = weak.lock()) {
                                                                     service->retriesParkedUntil_.reset();
                                                                   }
                                                                 });
                                                               }));
  // Each token is kept with its center, so removeObservers unregisters it from the right one.
  observers_ = std::move(observers);
}

void GlobalHotkeyEventTap::removeObservers() {
  // Called from both stop and the destructor; clearing the list makes a second call do nothing.
  for (auto& [center, token] : observers_) center->removeObserver(token);
  observers_.clear();
}

// ---------------------------------------------------------------------------
// Tap thread

void GlobalHotkeyEventTap::threadMain(std::weak_ptr<GlobalHotkeyEventTap> weak, std::uint64_t generation) {
  // Taken before locking, so the loop that is published belongs to this thread.
  auto loop = RunLoop::current();
  {
    auto self = weak.lock();
    if (!self) return;
    {
      std::unique_lock lock(self->lock_);
      // A stopped cycle's thread may still be running its last blocks; the
      // tap-thread state is not shared, so wait for it to end.
      while (self->retiringTapThreads_ > 0 && self->serviceGeneration_ == generation) {
        platform::Clock::waitUntil(lock, self->tapThreadEnded_, platform::kDistantFuture);
      }
      // A stop or a newer start came first, so the thread exits without publishing its loop or
      // touching tap-thread state.
      if (self->serviceGeneration_ != generation) return;
      self->runLoop_ = loop;
      // Queued while the lock still hides the loop, so blocks that waited
      // for this thread run before anything posted once it is known.
      for (auto& block : self->pendingBlocks_) loop->perform(std::move(block), RunLoopMode::Common);
      self->pendingBlocks_.clear();
    }
    // runThread runs while self is held; the reference is dropped before the loop runs, so the
    // loop does not keep the service alive.
    self->runThread(generation);
  }
  // Returns when a stop block or the timer stops this loop; the timer does so once the generation
  // changes or the service is gone.
  loop->run();
  // A destroyed service has nobody waiting for this thread.
  if (auto self = weak.lock()) {
    {
      std::lock_guard lock(self->lock_);
      // Matches the increment in stop and wakes a newer thread waiting in the loop above.
      --self->retiringTapThreads_;
    }
    platform::Clock::notifyAll(self->tapThreadEnded_);
  }
}

void GlobalHotkeyEventTap::runThread(std::uint64_t generation) {
  // Tap-thread state is reset for each cycle, because a new thread can follow a stopped one on the
  // same object.
  reducerState_ = {};
  secureInputActive_ = false;
  lastPermissionCheckTime_ = 0;
  hasCreatedTapBefore_ = false;
  hasAttemptedTapCreation_ = false;
  // Reserved so that typical batches of events do not allocate inside the tap callback.
  pendingEvents_.reserve(8);

  std::shared_ptr<const GlobalHotkeyServiceSnapshot> snapshot;
  {
    std::lock_guard lock(lock_);
    snapshot = snapshot_;
  }
  // A snapshot stored by start is applied before the tap exists, which also starts any capture
  // deadline.
  if (snapshot) applySnapshot(*snapshot);

  std::weak_ptr<GlobalHotkeyEventTap> weak = weak_from_this();
  // First fires 0.5 s after start and then every 0.5 s; it stops the loop itself once the
  // generation no longer matches.
  auto timer = platform::Timer::make(now() + kMaintenanceInterval, kMaintenanceInterval, [weak, generation] {
    auto self = weak.lock();
    if (!self || !self->generationMatches(generation)) {
      RunLoop::current()->stop();
      return;
    }
    self->maintenanceTick(generation);
  });
  RunLoop::current()->addTimer(timer, RunLoopMode::Common);

  createTap(generation);
  // Capture mode asked for at start could only now learn whether a tap exists.
  checkCaptureDeadline(now());
}

void GlobalHotkeyEventTap::applyStoredSnapshot(std::uint64_t generation, GlobalHotkeyServiceSnapshot snapshot) {
  auto shared = std::make_shared<const GlobalHotkeyServiceSnapshot>(std::move(snapshot));
  {
    std::lock_guard lock(lock_);
    // Dropped if a stop came after the block was queued, so an old cycle's snapshot never reaches
    // a newer one.
    if (serviceGeneration_ != generation) return;
    snapshot_ = shared;
  }
  applySnapshot(*shared);
}

void GlobalHotkeyEventTap::applySnapshot(const GlobalHotkeyServiceSnapshot& snapshot) {
  const double t = now();
  // Every capturing snapshot, a repeated one included, renews the deadline to now and restarts the
  // 15 s window.
  if (snapshot.isCapturing()) {
    captureDeadline_ = GlobalHotkeyCaptureDeadline{t};
  } else {
    captureDeadline_.reset();
  }
  pendingEvents_.clear();
  // Events the reducer emits for the change are sent before the deadline check, which may apply
  // yet another snapshot.
  GlobalHotkeyReducer::snapshotChanged(reducerState_, snapshot, t, pendingEvents_);
  sendEvents();
  checkCaptureDeadline(t);
}

void GlobalHotkeyEventTap::sendEvents() {
  if (pendingEvents_.empty()) return;
  Handler handler;
  {
    std::lock_guard lock(lock_);
    handler = eventHandler_;
  }
  sendEventsTo(handler);
}

// Each event is encoded into envelopeText_, reusing its storage; an event with a non-finite
// timestamp is skipped. With no handler, the events are only discarded.
void GlobalHotkeyEventTap::sendEventsTo(const Handler& handler) {
  if (handler) {
    for (const GlobalHotkeyClassifiedEvent& event : pendingEvents_) {
      if (GlobalHotkeyEventEnvelope{event, tapGeneration_}.encodeInto(envelopeText_)) handler(envelopeText_);
    }
  }
  pendingEvents_.clear();
}

void GlobalHotkeyEventTap::emitHealth(GlobalHotkeyHealthReason reason, std::string detail) {
  Handler handler;
  {
    std::lock_guard lock(lock_);
    handler = healthHandler_;
  }
  emitHealthTo(handler, reason, std::move(detail));
}

void GlobalHotkeyEventTap::emitHealthTo(const Handler& handler, GlobalHotkeyHealthReason reason, std::string detail) {
  if (!handler) return;
  auto json = GlobalHotkeyHealthUpdate{reason, tapGeneration_, now(), std::move(detail)}.encode();
  if (json) handler(*json);
}

void GlobalHotkeyEventTap::releaseAll(GlobalHotkeyReleaseReason reason) {
  releaseIntoPending(reason);
  sendEvents();
}

// The reducer emits a release for any active press, then the whole state is cleared, so later
// reconciles start from no keys down.
void GlobalHotkeyEventTap::releaseIntoPending(GlobalHotkeyReleaseReason reason) {
  pendingEvents_.clear();
  GlobalHotkeyReducer::releaseActivePress(reducerState_, reason, now(), pendingEvents_);
  reducerState_ = {};
}

void GlobalHotkeyEventTap::stopCleanup(std::uint64_t generation) {
  // The handlers are read with the generation: a start that comes while this
  // runs installs its own, which must neither hear this cycle's end nor be
  // dropped with it.
  Handler eventHandler;
  Handler healthHandler;
  {
    std::lock_guard lock(lock_);
    if (serviceGeneration_ != generation) return;
    eventHandler = eventHandler_;
    healthHandler = healthHandler_;
  }
  // Uses the handlers read under the generation check, not the live members, which a concurrent
  // start may already have replaced.
  releaseIntoPending(GlobalHotkeyReleaseReason::configurationStopped);
  sendEventsTo(eventHandler);
  emitHealthTo(healthHandler, GlobalHotkeyHealthReason::stopped);
  secureInputActive_ = false;
  hasCreatedTapBefore_ = false;
  // Handlers are cleared only if no start has taken over in the meantime.
  std::lock_guard lock(lock_);
  if (serviceGeneration_ == generation) {
    eventHandler_ = nullptr;
    healthHandler_ = nullptr;
  }
}

cg::Event* GlobalHotkeyEventTap::tapCallback(cg::EventTapProxy, cg::EventType type, cg::Event* event,
                                             void* userInfo) {
  // createTap passes this object as userInfo; with none, events pass through unchanged.
  if (!userInfo) return event;
  return static_cast<GlobalHotkeyEventTap*>(userInfo)->handleTapEvent(type, event);
}

cg::Event* GlobalHotkeyEventTap::handleTapEvent(cg::EventType type, cg::Event* event) {
  // The system disabled the tap; the event passes through while the tap is re-enabled and the key
  // state is reconciled.
  if (type == cg::EventType::TapDisabledByTimeout || type == cg::EventType::TapDisabledByUserInput) {
    handleTapDisabled(type);
    return event;
  }
  GlobalHotkeyKeyEvent keyEvent;
  switch (type) {
    case cg::EventType::KeyDown:
      keyEvent.kind = GlobalHotkeyKeyEvent::Kind::keyDown;
      break;
    case cg::EventType::KeyUp:
      keyEvent.kind = GlobalHotkeyKeyEvent::Kind::keyUp;
      break;
    case cg::EventType::FlagsChanged:
      keyEvent.kind = GlobalHotkeyKeyEvent::Kind::flagsChanged;
      break;
    // Event types other than key down, key up and flags changed pass through untouched.
    default:
      return event;
  }
  std::shared_ptr<const GlobalHotkeyServiceSnapshot> snapshot;
  {
    std::lock_guard lock(lock_);
    snapshot = snapshot_;
  }
  // With no snapshot, which is the case after a stop, events pass through unclassified.
  if (!snapshot) return event;
  keyEvent.keyCode = event->integerValueField(cg::EventField::KeyboardEventKeycode);
  keyEvent.modifierFlags = event->flags();
  keyEvent.isAutorepeat = event->integerValueField(cg::EventField::KeyboardEventAutorepeat) != 0;
  keyEvent.timestamp = eventSeconds(event->timestamp());
  pendingEvents_.clear();
  // A true result swallows the event: returning nullptr to the tap keeps other applications from
  // seeing it.
  const bool swallow = GlobalHotkeyReducer::step(reducerState_, keyEvent, *snapshot, pendingEvents_);
  sendEvents();
  return swallow ? nullptr : event;
}

// ---------------------------------------------------------------------------
// Recovery and maintenance (tap thread)

void GlobalHotkeyEventTap::createTap(std::uint64_t generation) {
  // Set before any early return, so checkCaptureDeadline can tell a tap not yet tried from one
  // that failed.
  hasAttemptedTapCreation_ = true;
  {
    std::lock_guard lock(lock_);
    if (tap_) return;
  }
  // An untrusted process records no failure, so retries are not parked; maintenanceTick keeps
  // trying.
  if (!platform::ax::isProcessTrusted()) return;  // the trust poll reports it

  // The HID location is tried first and the session location second; the name of the one that
  // worked goes into the health update.
  const char* locationName = "hid";
  auto tap = cg::EventTap::create(cg::EventTapLocation::HID, cg::EventTapPlacement::HeadInsert,
                                  cg::EventTapOptions::Default, kGlobalHotkeyEventMask, &tapCallback, this);
  if (!tap) {
    locationName = "session";
    tap = cg::EventTap::create(cg::EventTapLocation::Session, cg::EventTapPlacement::HeadInsert,
                               cg::EventTapOptions::Default, kGlobalHotkeyEventMask, &tapCallback, this);
  }
  if (!tap) {
    releaseAll(GlobalHotkeyReleaseReason::tapLost);
    recordTapCreationFailure();
    return;
  }
  auto source = tap->createRunLoopSource();
  if (!source) {
    tap->invalidate();
    releaseAll(GlobalHotkeyReleaseReason::tapLost);
    recordTapCreationFailure();
    return;
  }
  auto loop = RunLoop::current();
  loop->addSource(source, RunLoopMode::Common);
  {
    std::unique_lock lock(lock_);
    // A stop raced with creation; the tap is undone so the stopped cycle does not keep it.
    if (serviceGeneration_ != generation) {
      lock.unlock();
      loop->removeSource(source);
      tap->invalidate();
      return;
    }
    tap_ = tap;
    runLoopSource_ = source;
  }
  // Each new tap bumps tapGeneration_, which every envelope and health update carries, so the host
  // can tell events from successive taps apart.
  ++tapGeneration_;
  tap->enable(true);
  // Keys pressed or released while no tap was watching are reconciled against the hardware state.
  reconcile(&GlobalHotkeyReducer::reconcileAfterRecovery);
  emitHealth(hasCreatedTapBefore_ ? GlobalHotkeyHealthReason::recreated : GlobalHotkeyHealthReason::tapCreated,
             locationName);
  hasCreatedTapBefore_ = true;
}

// For example, failures at 10.0, 10.4 and 10.9 all lie within 1.0 s of 10.9, so the third parks
// retries until 11.9 and clears the list.
void GlobalHotkeyEventTap::recordTapCreationFailure() {
  const double t = now();
  recreateTimes_.push_back(t);
  std::erase_if(recreateTimes_, [t](double when) { return t - when > kCreationFailureWindow; });
  if (recreateTimes_.size() >= kFailuresThatPark) {
    retriesParkedUntil_ = t + kParkingDuration;
    recreateTimes_.clear();
    emitHealth(GlobalHotkeyHealthReason::retriesParked);
  }
}

void GlobalHotkeyEventTap::ensureTap(std::uint64_t generation, double t) {
  // While parked, nothing is tried until the time passes or an activation, wake or unlock clears
  // the parking.
  if (retriesParkedUntil_) {
    if (t < *retriesParkedUntil_) return;
    retriesParkedUntil_.reset();
  }
  std::shared_ptr<cg::EventTap> tap;
  {
    std::lock_guard lock(lock_);
    tap = tap_;
  }
  if (!tap) {
    createTap(generation);
    return;
  }
  if (tap->isValid() && tap->isEnabled()) return;
  // A valid but disabled tap is re-enabled first; only a tap that is invalid or will not re-enable
  // is torn down and recreated.
  if (tap->isValid()) {
    tap->enable(true);
    if (tap->isEnabled()) {
      reconcile(&GlobalHotkeyReducer::reconcileAfterRecovery);
      return;
    }
  }
  tearDownTap();
  createTap(generation);
}

void GlobalHotkeyEventTap::tearDownTap() {
  std::shared_ptr<cg::EventTap> tap;
  std::shared_ptr<platform::RunLoopSource> source;
  {
    std::lock_guard lock(lock_);
    tap = std::move(tap_);
    source = std::move(runLoopSource_);
  }
  // Removed from this thread's loop, where createTap added it, so it must run on the tap thread.
  if (source) RunLoop::current()->removeSource(source);
  if (tap) {
    tap->enable(false);
    tap->invalidate();
  }
}

void GlobalHotkeyEventTap::reconcile(GlobalHotkeyReducer::MaintenancePass pass) {
  HotkeyKeyCodeSet downKeys;
  auto consider = [&downKeys](std::int64_t code) {
    // Modifiers are covered by the flags state; codes outside 0..65535 cannot be passed as the
    // 16-bit key code.
    if (isModifierKeyCode(code) || code < 0 || code > 65535) return;
    if (platform::cg::EventSource::keyState(cg::EventSourceStateID::HIDSystemState, static_cast<std::uint16_t>(code))) {
      downKeys.insert(code);
    }
  };
  // Only keys the reducer believes down are queried, so a reconcile can clear stale keys but never
  // invent new ones.
  for (std::int64_t code : reducerState_.keysDown) consider(code);
  if (reducerState_.activePress) {
    for (std::int64_t code : reducerState_.activePress->matchedKeyCodes) consider(code);
  }
  const std::uint64_t flags = cg::EventSource::flagsState(cg::EventSourceStateID::HIDSystemState);
  pendingEvents_.clear();
  pass(reducerState_, flags, downKeys, now(), pendingEvents_);
  sendEvents();
  // Starts the next 5 s window for the stale-key sweep.
  lastReconcileTime_ = now();
}

void GlobalHotkeyEventTap::maintenanceTick(std::uint64_t generation) {
  const double t = now();
  // lastPermissionCheckTime_ starts at 0, so the first tick polls at once. Losing trust releases
  // presses and drops the tap, and createTap then returns early until trust comes back.
  if (t - lastPermissionCheckTime_ >= kPermissionPollInterval) {
    lastPermissionCheckTime_ = t;
    if (!platform::ax::isProcessTrusted()) {
      releaseAll(GlobalHotkeyReleaseReason::tapLost);
      bool hasTap;
      {
        std::lock_guard lock(lock_);
        hasTap = tap_ != nullptr;
      }
      if (hasTap) tearDownTap();
      emitHealth(GlobalHotkeyHealthReason::permissionRequired);
    }
  }
  ensureTap(generation, t);
  const bool secure = cg::isSecureEventInputEnabled();
  // Acts only on a change, so each switch on or off gives one release or reconcile and one health
  // update.
  if (secure != secureInputActive_) {
    secureInputActive_ = secure;
    if (secure) {
      releaseAll(GlobalHotkeyReleaseReason::secureInput);
      emitHealth(GlobalHotkeyHealthReason::secureInputOn);
    } else {
      reconcile(&GlobalHotkeyReducer::reconcileAfterRecovery);
      emitHealth(GlobalHotkeyHealthReason::secureInputOff);
    }
  }
  checkCaptureDeadline(t);
  // Sweeps only while the reducer holds keys, and no sooner than 5 s after the last reconcile of
  // any kind.
  if (!reducerState_.keysDown.empty() && t - lastReconcileTime_ >= kStaleKeySweepInterval) {
    reconcile(&GlobalHotkeyReducer::sweepStaleKeys);
  }
  // A press the reducer flagged as possibly stale is checked against hardware after 0.5 s.
  if (reducerState_.activePress && reducerState_.activePress->staleSuspectedAt &&
      t - *reducerState_.activePress->staleSuspectedAt >= kStalePressConfirmDelay) {
    reconcile(&GlobalHotkeyReducer::confirmStalePress);
  }
}

// For example, a deadline renewed at 100.0 and checked at 115.0 gives 15.0 >= 15, so capture ends
// as timed out.
void GlobalHotkeyEventTap::checkCaptureDeadline(double t) {
  if (!captureDeadline_) return;
  if (t - captureDeadline_->renewedAt >= kGlobalHotkeyCaptureTimeout) {
    endCapture(GlobalHotkeyHealthReason::captureTimedOut);
    return;
  }
  bool hasTap;
  {
    std::lock_guard lock(lock_);
    hasTap = tap_ != nullptr;
  }
  if (!hasTap) {
    // Before the first creation attempt, having no tap is expected and does not end capture.
    if (hasAttemptedTapCreation_) endCapture(GlobalHotkeyHealthReason::captureUnavailable);
    return;
  }
  if (secureInputActive_) endCapture(GlobalHotkeyHealthReason::secureInputOn);
}

void GlobalHotkeyEventTap::endCapture(GlobalHotkeyHealthReason reason) {
  std::shared_ptr<const GlobalHotkeyServiceSnapshot> normal;
  {
    // Compared and replaced in one hold, so a snapshot a concurrent start
    // stores is never overwritten by this one.
    std::lock_guard lock(lock_);
    if (snapshot_ && snapshot_->isCapturing()) {
      normal = std::make_shared<const GlobalHotkeyServiceSnapshot>(
          GlobalHotkeyServiceSnapshot{snapshot_->bindings, GlobalHotkeyServiceSnapshot::Normal{false}});
      snapshot_ = normal;
    }
  }
  // The stored snapshot is no longer capturing, so only the deadline is dropped and no health
  // update is sent.
  if (!normal) {
    captureDeadline_.reset();
    return;
  }
  // applySnapshot clears the deadline, because the new snapshot is not capturing.
  applySnapshot(*normal);
  emitHealth(reason);
}

void GlobalHotkeyEventTap::handleTapDisabled(cg::EventType type) {
  // The event stream had a gap, so a new tapGeneration marks the events that follow it.
  ++tapGeneration_;
  std::shared_ptr<cg::EventTap> tap;
  {
    std::lock_guard lock(lock_);
    tap = tap_;
  }
  if (tap) tap->enable(true);
  reconcile(&GlobalHotkeyReducer::reconcileAfterRecovery);
  emitHealth(type == cg::EventType::TapDisabledByTimeout ? GlobalHotkeyHealthReason::disabledByTimeout
                                                         : GlobalHotkeyHealthReason::disabledByUserInput);
}

void GlobalHotkeyEventTap::handleSleepOrLock(std::uint64_t generation, GlobalHotkeyHealthReason reason) {
  if (!generationMatches(generation)) return;
  releaseAll(GlobalHotkeyReleaseReason::sleepOrLock);
  emitHealth(reason);
}

void GlobalHotkeyEventTap::handleWakeOrUnlock(std::uint64_t generation, GlobalHotkeyHealthReason reason) {
  if (!generationMatches(generation)) return;
  // A wake or unlock ends parking, so a missing or invalid tap is recreated now instead of after
  // the parking time.
  retriesParkedUntil_.reset();
  ++tapGeneration_;
  std::shared_ptr<cg::EventTap> tap;
  {
    std::lock_guard lock(lock_);
    tap = tap_;
  }
  // A tap that is still valid is re-enabled and reconciled; otherwise it is torn down and created
  // again.
  if (tap && tap->isValid()) {
    tap->enable(true);
    reconcile(&GlobalHotkeyReducer::reconcileAfterRecovery);
  } else {
    tearDownTap();
    createTap(generation);
  }
  emitHealth(reason);
}

}  // namespace earlink
