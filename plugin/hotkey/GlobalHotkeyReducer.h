#pragma once

#include <cstdint>
#include <vector>

#include "plugin/hotkey/GlobalHotkeyClassifiedEvent.h"
#include "plugin/hotkey/GlobalHotkeyKeyEvent.h"
#include "plugin/hotkey/GlobalHotkeyReducerState.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

namespace earlink {

using GlobalHotkeyEventList = std::vector<GlobalHotkeyClassifiedEvent>;

struct GlobalHotkeyReducerResult {
  GlobalHotkeyReducerState state;
  bool swallow = false;
  GlobalHotkeyEventList events;

  bool operator==(const GlobalHotkeyReducerResult&) const = default;
};

// Turns key events into classified chord presses and releases. It performs no
// input or output, reads no clock and takes no lock. Each operation exists in
// two shapes: a value form that returns the new state, and an in-place form
// for the tap callback, which must not allocate for a key that starts nothing.
// The in-place forms append their events to `events`.
class GlobalHotkeyReducer {
 public:
  // A maintenance pass against the live keyboard: `flags` from the HID event
  // source, `downKeys` the candidate keys it reports down (never a modifier).
  using MaintenancePass = void (*)(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                   const HotkeyKeyCodeSet& downKeys, double now, GlobalHotkeyEventList& events);

  static GlobalHotkeyReducerResult step(GlobalHotkeyReducerState state, const GlobalHotkeyKeyEvent& event,
                                        const GlobalHotkeyServiceSnapshot& snapshot);
  // Returns whether the key event is swallowed.
  static bool step(GlobalHotkeyReducerState& state, const GlobalHotkeyKeyEvent& event,
                   const GlobalHotkeyServiceSnapshot& snapshot, GlobalHotkeyEventList& events);

  static void releaseActivePress(GlobalHotkeyReducerState& state, GlobalHotkeyReleaseReason reason, double now,
                                 GlobalHotkeyEventList& events);
  static void snapshotChanged(GlobalHotkeyReducerState& state, const GlobalHotkeyServiceSnapshot& snapshot,
                              double now, GlobalHotkeyEventList& events);

  static void sweepStaleKeys(GlobalHotkeyReducerState& state, std::uint64_t flags, const HotkeyKeyCodeSet& downKeys,
                             double now, GlobalHotkeyEventList& events);
  static void confirmStalePress(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                const HotkeyKeyCodeSet& downKeys, double now, GlobalHotkeyEventList& events);
  static void reconcileAfterRecovery(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                     const HotkeyKeyCodeSet& downKeys, double now, GlobalHotkeyEventList& events);

  static bool isStale(std::int64_t keyCode, std::uint64_t flags, const HotkeyKeyCodeSet& downKeys);

  // Value forms of the passes above.
  static GlobalHotkeyReducerResult releaseActivePress(GlobalHotkeyReducerState state,
                                                      GlobalHotkeyReleaseReason reason, double now);
  static GlobalHotkeyReducerResult snapshotChanged(GlobalHotkeyReducerState state,
                                                   const GlobalHotkeyServiceSnapshot& snapshot, double now);
  static GlobalHotkeyReducerResult run(MaintenancePass pass, GlobalHotkeyReducerState state, std::uint64_t flags,
                                       const HotkeyKeyCodeSet& downKeys, double now);

  GlobalHotkeyReducer() = delete;
};

}  // namespace earlink
