#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/events/Event.h"
#include "platform/events/EventTap.h"

namespace platform::sim {

// The simulated keyboard and window-server event path. Tests and the host
// simulator type on it; each event goes through the event taps (HID level
// first, then session level; head-inserted taps before older ones), each on
// its own run loop, and what survives reaches the applications: it is
// recorded, and key downs and ups go to the frontmost simulated application.
// Events an application posts enter the same path at the location it names.
class SimKeyboard {
 public:
  static SimKeyboard& shared();

  // All keys up, no flags, no secure input, taps allowed, no records; taps
  // still alive are invalidated.
  void reset();

  // Typing: changes the HID state and posts the matching event stamped now.
  void keyDown(std::uint16_t keyCode);
  void keyRepeat(std::uint16_t keyCode);
  void keyUp(std::uint16_t keyCode);
  // A modifier key (fn, control, option, command, shift or caps lock) going
  // down or up: one flags-changed event with the resulting flags.
  void modifierDown(std::uint16_t keyCode);
  void modifierUp(std::uint16_t keyCode);

  // Posts an event as given without touching the HID state. A timestamp of 0
  // stamps the current mach time.
  void postEvent(cg::EventType type, std::uint16_t keyCode, cg::EventFlags flags, std::uint64_t timestamp = 0,
                 bool autorepeat = false);

  // Synthesised events: refused event sources, and how many more keyboard
  // events may be made before creation fails (none: no limit).
  void setFailsEventSourceCreation(bool fails);
  void setKeyboardEventBudget(std::optional<int> remaining);
  struct PostedEvent {
    cg::EventTapLocation location;
    cg::EventType type;
    std::int64_t keyCode;
    cg::EventFlags flags;
    double time;
    bool operator==(const PostedEvent&) const = default;
  };
  // Everything applications posted, in order.
  std::vector<PostedEvent> postedEvents() const;

  // The HID state alone, as when an event is lost on its way.
  void setKeyState(std::uint16_t keyCode, bool down);
  void setFlagsState(cg::EventFlags flags);
  bool keyState(std::uint16_t keyCode) const;
  cg::EventFlags flagsState() const;

  void setSecureEventInput(bool enabled);
  bool secureEventInput() const;

  // Refused creation at a level; failed run-loop source creation.
  void setRefusesTapCreation(cg::EventTapLocation location, bool refuses);
  void setFailsRunLoopSourceCreation(bool fails);
  int tapCreationAttempts(cg::EventTapLocation location) const;

  // The valid taps in delivery order.
  std::vector<std::shared_ptr<cg::EventTap>> taps() const;
  enum class DisableCause { Timeout, UserInput, Silently };
  // The system turns the tap off; for a timeout or user input its callback
  // gets the matching notification on its run loop.
  void disableTap(const std::shared_ptr<cg::EventTap>& tap, DisableCause cause);

  // Calls the tap's callback at once on the caller's thread, as the window
  // server does on the tap's run loop; for timing the callback alone.
  cg::Event* callTap(const std::shared_ptr<cg::EventTap>& tap, cg::EventType type, cg::Event* event);

  struct DeliveredEvent {
    cg::EventType type;
    std::int64_t keyCode;
    cg::EventFlags flags;
    bool autorepeat;
    bool operator==(const DeliveredEvent&) const = default;
  };
  // Events that reached the applications, and events a tap dropped.
  std::vector<DeliveredEvent> applicationEvents() const;
  std::vector<DeliveredEvent> droppedEvents() const;
  void clearRecords();

  // Used by cg::Event, cg::EventSource and cg::EventTap.
  bool allowsEventSourceCreation() const;
  bool allowsKeyboardEventCreation();
  void postFromApplication(cg::EventTapLocation location, const cg::Event& event);
  bool allowsTapCreation(cg::EventTapLocation location);
  bool allowsRunLoopSourceCreation() const;
  void registerTap(const std::shared_ptr<cg::EventTap>& tap);
  void noteDropped(const std::shared_ptr<cg::Event>& event);

 private:
  SimKeyboard() = default;
  cg::EventFlags flagsLocked() const;
  // The taps an event entering at `location` passes, in order.
  std::vector<std::weak_ptr<cg::EventTap>> chainLocked(cg::EventTapLocation location) const;
  void route(std::shared_ptr<cg::Event> event, std::vector<std::weak_ptr<cg::EventTap>> chain, std::size_t index);
  static DeliveredEvent record(const cg::Event& event);

  mutable std::mutex mutex_;
  std::set<std::uint16_t> keysDown_;
  bool capsLock_ = false;
  std::optional<cg::EventFlags> flagsOverride_;
  bool secureInput_ = false;
  std::map<cg::EventTapLocation, bool> refuses_;
  std::map<cg::EventTapLocation, int> attempts_;
  bool failsSources_ = false;
  std::vector<std::weak_ptr<cg::EventTap>> taps_;  // creation order
  std::vector<DeliveredEvent> delivered_;
  std::vector<DeliveredEvent> dropped_;
  bool failsEventSources_ = false;
  std::optional<int> keyboardEventBudget_;
  std::vector<PostedEvent> posted_;
};

}  // namespace platform::sim
