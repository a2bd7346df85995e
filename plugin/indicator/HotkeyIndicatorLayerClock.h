#pragma once

#include "platform/quartz/Layer.h"

// Freezing and continuing a view's layer clock, shared by the indicator's
// animated views: looping animations are installed once and held still by
// stopping the clock of the layer above them, never re-created.
namespace earlink::indicator_clock {

// Stops the layer's time where it is now.
inline void pause(platform::Layer& layer) {
  const double now = layer.convertTimeFromLayer(platform::Layer::mediaTime(), nullptr);
  layer.setSpeed(0);
  layer.setTimeOffset(now);
}

// Runs the layer's time on from exactly where pause() froze it.
inline void resume(platform::Layer& layer) {
  const double frozenAt = layer.timeOffset();
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  layer.setBeginTime(0);
  layer.setBeginTime(layer.convertTimeFromLayer(platform::Layer::mediaTime(), nullptr) - frozenAt);
}

inline void reset(platform::Layer& layer) {
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  layer.setBeginTime(0);
}

}  // namespace earlink::indicator_clock
