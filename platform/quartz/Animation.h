#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/AnimationValue.h"
#include "platform/quartz/TimingFunction.h"

namespace platform {

class TransactionCompletion;

// What an animation does to its property outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

// An animation as a record: a layer property by key path ("opacity",
// "transform", "transform.scale.y", "transform.rotation.z", "strokeStart",
// ...) and how it changes over time. A layer keeps a copy under a key; its
// presentation value at any time is computed from the model value and the
// animations in force, so tests read it at the virtual time they choose.
struct Animation {
  enum class Kind { Basic, Keyframe };
  static constexpr double kRepeatForever = std::numeric_limits<double>::infinity();
  // Used when `duration` is 0, as by the platform.
  static constexpr double kDefaultDuration = 0.25;

  Kind kind = Kind::Basic;
  std::string keyPath;
  // Basic: an absent end stands for the model value.
  std::optional<AnimationValue> fromValue;
  std::optional<AnimationValue> toValue;
  // Keyframe: values at key times (evenly spread when none are given), with
  // one curve per segment (none: linear).
  std::vector<AnimationValue> values;
  std::vector<double> keyTimes;
  std::vector<TimingFunction> timingFunctions;
  // Over the whole duration (none: linear).
  std::optional<TimingFunction> timingFunction;

  // In the layer's time; 0 when added means "now" (the layer's current time).
  double beginTime = 0;
  double duration = 0;
  double speed = 1;
  double timeOffset = 0;
  // 0 means once; kRepeatForever never ends.
  double repeatCount = 0;
  bool removedOnCompletion = true;
  FillMode fillMode = FillMode::Removed;
  // Called on the main thread once the animation stops: finished is true when
  // it ran to its end, false when it was removed or replaced before that.
  std::function<void(bool finished)> didStop;

  static Animation basic(std::string keyPath, std::optional<AnimationValue> from, std::optional<AnimationValue> to,
                         double duration);
  static Animation keyframe(std::string keyPath, std::vector<AnimationValue> values, std::vector<double> keyTimes,
                            double duration);

  double effectiveDuration() const { return duration > 0 ? duration : kDefaultDuration; }
  // Active length in the animation's own time: infinite when repeating
  // forever.
  double activeDuration() const;
  // The layer time at which it ends (infinite when it never does).
  double endTime() const;

  // The value at layer time t over `model`, or nothing when the animation has
  // no effect then (before its begin or after its end, without fill).
  std::optional<AnimationValue> valueAt(double layerTime, const AnimationValue& model) const;

  // The completions of the transactions open when the animation was added:
  // each waits until the animation stops.
  std::vector<std::shared_ptr<TransactionCompletion>> completionHolds;
};

}  // namespace platform
