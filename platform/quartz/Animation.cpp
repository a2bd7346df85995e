/*
 * Builds basic and keyframe animations and computes their length, end and value at a given layer
 * time. valueAt maps layer time to local time through beginTime, speed and timeOffset. It turns
 * that into progress within one repeat, or into 0 or 1 under fill, and applies the overall curve.
 * It then blends from and to over the model value, or finds the keyframe segment that holds the
 * progress and blends within it.
 */
#include "platform/quartz/Animation.h"

#include <algorithm>
#include <cmath>

namespace platform {

Animation Animation::basic(std::string keyPath, std::optional<AnimationValue> from, std::optional<AnimationValue> to,
                           double duration) {
  Animation a;
  a.kind = Kind::Basic;
  a.keyPath = std::move(keyPath);
  a.fromValue = std::move(from);
  a.toValue = std::move(to);
  a.duration = duration;
  return a;
}

Animation Animation::keyframe(std::string keyPath, std::vector<AnimationValue> values, std::vector<double> keyTimes,
                              double duration) {
  Animation a;
  a.kind = Kind::Keyframe;
  a.keyPath = std::move(keyPath);
  a.values = std::move(values);
  a.keyTimes = std::move(keyTimes);
  a.duration = duration;
  return a;
}

double Animation::activeDuration() const {
  // A repeatCount of 0 counts as one pass; 2.5 repeats of a 2 s duration last 5 s.
  if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
  return effectiveDuration() * std::max(repeatCount, 1.0);
}

double Animation::endTime() const {
  const double active = activeDuration();
  // Local time is (t - beginTime) * speed + timeOffset, and solving for local == active gives this
  // end: begin 10, active 4, offset 1 and speed 2 end at 11.5.
  if (std::isinf(active) || speed <= 0) return std::numeric_limits<double>::infinity();
  return beginTime + (active - timeOffset) / speed;
}

std::optional<AnimationValue> Animation::valueAt(double layerTime, const AnimationValue& model) const {
  const double d = effectiveDuration();
  double local = (layerTime - beginTime) * speed + timeOffset;
  const double active = activeDuration();
  double progress;
  if (local < 0) {
    if (fillMode != FillMode::Backwards && fillMode != FillMode::Both) return std::nullopt;
    progress = 0;
  } else if (local >= active) {
    if (fillMode != FillMode::Forwards && fillMode != FillMode::Both) return std::nullopt;
    progress = 1;
  } else {
    // This is the position inside the current repeat: local 2.6 with duration 1 gives about 0.6.
    // Reaching the full active time counts as progress 1 only when filled.
    progress = std::fmod(local, d) / d;
  }
  if (timingFunction) progress = timingFunction->evaluate(progress);

  if (kind == Kind::Basic) {
    return interpolate(fromValue.value_or(model), toValue.value_or(model), progress);
  }
  if (values.empty()) return std::nullopt;
  if (values.size() == 1) return values.front();
  std::vector<double> times = keyTimes;
  // Key times whose count differs from the values' are dropped for an even spread, so four values
  // get 0, 1/3, 2/3 and 1.
  if (times.size() != values.size()) {
    times.clear();
    for (std::size_t i = 0; i < values.size(); ++i) times.push_back(double(i) / double(values.size() - 1));
  }
  if (progress <= times.front()) return values.front();
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (progress <= times[i + 1]) {
      const double span = times[i + 1] - times[i];
      // A zero-length segment jumps straight to its end value. The segment's own curve reshapes
      // only the fraction within that segment.
      double f = span > 0 ? (progress - times[i]) / span : 1;
      if (i < timingFunctions.size()) f = timingFunctions[i].evaluate(f);
      return interpolate(values[i], values[i + 1], f);
    }
  }
  // Progress past the last key time holds the last value.
  return values.back();
}

}  // namespace platform
