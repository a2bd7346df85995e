#pragma once

#include <memory>

#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform {

enum TrackingAreaOptions : unsigned {
  kTrackingMouseEnteredAndExited = 0x01,
  kTrackingMouseMoved = 0x02,
  kTrackingActiveAlways = 0x80,
  kTrackingInVisibleRect = 0x200,
};

// A region of a view that reports the pointer entering and leaving it to its
// owner ("mouseEntered:" and "mouseExited:", sent through the runtime). The
// owner is held weakly. Reports come only when the pointer moves: an area
// added under a resting pointer says nothing until it moves.
class TrackingArea {
 public:
  static std::shared_ptr<TrackingArea> make(const Rect& rect, unsigned options,
                                            const std::shared_ptr<runtime::Object>& owner);

  const Rect& rect() const { return rect_; }
  unsigned options() const { return options_; }
  std::shared_ptr<runtime::Object> owner() const { return owner_.lock(); }

  // Simulation: whether the pointer was inside at its last movement.
  bool pointerInside() const { return inside_; }
  void setPointerInside(bool inside) { inside_ = inside; }

  class Key {
    Key() = default;
    friend class TrackingArea;
  };
  TrackingArea(Key, const Rect& rect, unsigned options, const std::shared_ptr<runtime::Object>& owner)
      : rect_(rect), options_(options), owner_(owner) {}

 private:
  const Rect rect_;
  const unsigned options_;
  const std::weak_ptr<runtime::Object> owner_;
  bool inside_ = false;
};

}  // namespace platform
