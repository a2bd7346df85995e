#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/events/EventTap.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "plugin/hotkey/GlobalHotkeyCaptureDeadline.h"
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"
#include "plugin/hotkey/GlobalHotkeyReducer.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

namespace earlink {

// The tap listens to key down, key up and flags changed.
inline constexpr platform::cg::EventMask kGlobalHotkeyEventMask = 0x1C00;
inline constexpr char kGlobalHotkeyTapThreadName[] = "Orvane global hotkey tap";

// The hotkey service: a keyboard event tap on a thread of its own that turns
// key events into hotkey events and health updates for the host. Created
// once by its owner and driven from the owner's thread; both handlers are
// called only on the tap thread.
class GlobalHotkeyEventTap final : public std::enable_shared_from_this<GlobalHotkeyEventTap> {
 public:
  // Construction stays with the class's own factory; the key lets it use make_shared.
  class Key {
    Key() = default;
    friend class GlobalHotkeyEventTap;
  };

  explicit GlobalHotkeyEventTap(Key) {}

  // Each handler gets one JSON document.
  using Handler = std::function<void(const std::string& json)>;

  static std::shared_ptr<GlobalHotkeyEventTap> make();
  ~GlobalHotkeyEventTap();
  GlobalHotkeyEventTap(const GlobalHotkeyEventTap&) = delete;
  GlobalHotkeyEventTap& operator=(const GlobalHotkeyEventTap&) = delete;

  // Starts the service or, while it runs, replaces the snapshot and handlers.
  void start(GlobalHotkeyServiceSnapshot snapshot, Handler eventHandler, Handler healthHandler);
  void update(GlobalHotkeyServiceSnapshot snapshot);
  // An updated configuration failed to read; reported on the next tap thread
  // when the service is stopped.
  void reportConfigurationRejected();
  void stop();
  // Runs the block on the tap thread, in posting order; while no tap thread
  // is known it waits for the next one.
  void performOnTapThread(std::function<void()> block);

  bool isRunning() const;

 private:

  static platform::cg::Event* tapCallback(platform::cg::EventTapProxy proxy, platform::cg::EventType type,
                                          platform::cg::Event* event, void* userInfo);
  static void threadMain(std::weak_ptr<GlobalHotkeyEventTap> weak, std::uint64_t generation);

  // Tap thread.
  platform::cg::Event* handleTapEvent(platform::cg::EventType type, platform::cg::Event* event);
  void runThread(std::uint64_t generation);
  void applyStoredSnapshot(std::uint64_t generation, GlobalHotkeyServiceSnapshot snapshot);
  void applySnapshot(const GlobalHotkeyServiceSnapshot& snapshot);
  void sendEvents();
  void sendEventsTo(const Handler& handler);
  void emitHealth(GlobalHotkeyHealthReason reason, std::string detail = {});
  void emitHealthTo(const Handler& handler, GlobalHotkeyHealthReason reason, std::string detail = {});
  void releaseAll(GlobalHotkeyReleaseReason reason);
  void releaseIntoPending(GlobalHotkeyReleaseReason reason);
  void stopCleanup(std::uint64_t generation);

  // Recovery and maintenance (tap thread).
  void createTap(std::uint64_t generation);
  void ensureTap(std::uint64_t generation, double now);
  void tearDownTap();
  void recordTapCreationFailure();
  void reconcile(GlobalHotkeyReducer::MaintenancePass pass);
  void maintenanceTick(std::uint64_t generation);
  void checkCaptureDeadline(double now);
  void endCapture(GlobalHotkeyHealthReason reason);
  void handleTapDisabled(platform::cg::EventType type);
  void handleSleepOrLock(std::uint64_t generation, GlobalHotkeyHealthReason reason);
  void handleWakeOrUnlock(std::uint64_t generation, GlobalHotkeyHealthReason reason);
  bool generationMatches(std::uint64_t generation) const;

  // Owner's thread.
  void registerObservers();
  void removeObservers();

  mutable std::mutex lock_;
  // Guarded by lock_. The snapshot is shared so the tap callback copies a
  // pointer, not the chords.
  std::shared_ptr<const GlobalHotkeyServiceSnapshot> snapshot_;
  Handler eventHandler_;
  Handler healthHandler_;
  std::shared_ptr<platform::RunLoop> runLoop_;
  std::vector<std::function<void()>> pendingBlocks_;
  bool isRunning_ = false;
  std::uint64_t serviceGeneration_ = 0;
  std::shared_ptr<platform::cg::EventTap> tap_;
  std::shared_ptr<platform::RunLoopSource> runLoopSource_;
  // Threads of stopped cycles that have not ended yet; a new cycle's thread
  // waits on tapThreadEnded_ until there are none.
  int retiringTapThreads_ = 0;
  std::condition_variable tapThreadEnded_;

  // Tap thread only.
  GlobalHotkeyReducerState reducerState_;
  std::optional<GlobalHotkeyCaptureDeadline> captureDeadline_;
  std::uint64_t tapGeneration_ = 0;
  std::vector<double> recreateTimes_;
  std::optional<double> retriesParkedUntil_;
  double lastReconcileTime_ = 0;
  double lastPermissionCheckTime_ = 0;
  bool secureInputActive_ = false;
  bool hasCreatedTapBefore_ = false;
  // Whether this thread has tried to create its tap yet: before that, a
  // missing tap says nothing about capture mode being unavailable.
  bool hasAttemptedTapCreation_ = false;
  // Reused for every reducer call so a key that starts nothing allocates nothing.
  GlobalHotkeyEventList pendingEvents_;
  // Reused for every event document, so that sending one allocates nothing
  // once it has grown.
  std::string envelopeText_;

  // Start and stop only (owner's thread).
  std::vector<std::pair<platform::NotificationCenter*, platform::NotificationCenter::Token>> observers_;
};

}  // namespace earlink
