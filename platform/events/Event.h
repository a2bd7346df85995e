#pragma once

#include <cstdint>
#include <memory>

// Keyboard events as the window server's event taps see them (the
// CoreGraphics event layer), as opposed to the application events of appkit.
namespace platform::cg {

enum class EventType : std::uint32_t {
  Null = 0,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  // Delivered to a tap's callback instead of an event when the system turned
  // the tap off.
  TapDisabledByTimeout = 0xFFFFFFFE,
  TapDisabledByUserInput = 0xFFFFFFFF,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) { return EventMask{1} << static_cast<std::uint32_t>(type); }

using EventFlags = std::uint64_t;
inline constexpr EventFlags kEventFlagMaskAlphaShift = 0x10000;
inline constexpr EventFlags kEventFlagMaskShift = 0x20000;
inline constexpr EventFlags kEventFlagMaskControl = 0x40000;
inline constexpr EventFlags kEventFlagMaskAlternate = 0x80000;
inline constexpr EventFlags kEventFlagMaskCommand = 0x100000;
inline constexpr EventFlags kEventFlagMaskSecondaryFn = 0x800000;

enum class EventField { KeyboardEventAutorepeat, KeyboardEventKeycode };

// Where an event enters the window server's path: at the HID level it passes
// every tap; at the session level only the session-level taps.
enum class EventTapLocation { HID, Session };

class EventSource;

class Event {
 public:
  // A key down or up stamped now, with no flags; nullptr when the system
  // cannot make the event. The source may be null.
  static std::shared_ptr<Event> createKeyboardEvent(const EventSource* source, std::uint16_t keyCode, bool keyDown);
  // Posts a copy of the event at `location`: it passes the taps from there on
  // (each on its own run loop) and what survives reaches the frontmost
  // application.
  static void post(EventTapLocation location, const Event& event);

  EventType type() const { return type_; }
  void setType(EventType type) { type_ = type; }
  std::int64_t integerValueField(EventField field) const;
  void setIntegerValueField(EventField field, std::int64_t value);
  EventFlags flags() const { return flags_; }
  void setFlags(EventFlags flags) { flags_ = flags; }
  // Ticks of the mach clock.
  std::uint64_t timestamp() const { return timestamp_; }
  void setTimestamp(std::uint64_t ticks) { timestamp_ = ticks; }

 private:
  EventType type_ = EventType::Null;
  std::int64_t keyCode_ = 0;
  std::int64_t autorepeat_ = 0;
  EventFlags flags_ = 0;
  std::uint64_t timestamp_ = 0;
};

}  // namespace platform::cg
