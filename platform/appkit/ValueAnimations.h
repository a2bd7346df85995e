#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/AnimationValue.h"
#include "platform/quartz/TimingFunction.h"

namespace platform {

class TransactionCompletion;
class WorkItem;

// The animations a widget's animator runs on its own values (a window's
// alpha, ...): keyed by the value's name, one per key, each from the value
// presented when it began to the new model value over the enclosing
// animation group's duration and curve. An animation holds the completions
// of the transactions open when it began, so the group's completion waits
// for it; it releases them when it ends, is replaced or is cut short, and
// when its owner goes away. Main thread only.
class ValueAnimations : public std::enable_shared_from_this<ValueAnimations> {
 public:
  struct Running {
    std::string key;
    double beginTime = 0;
    double duration = 0;
    bool operator==(const Running&) const = default;
  };

  static std::shared_ptr<ValueAnimations> make();
  ~ValueAnimations();

  // Whether a change made now animates: inside an animation group of
  // positive duration.
  static bool shouldAnimate();
  // Starts animating `key` from `from` to `to` in the current group,
  // replacing a running animation of that key.
  void start(const std::string& key, AnimationValue from, AnimationValue to);
  // Cuts the key's animation short (a direct set of the value).
  void end(const std::string& key);
  // The value on screen now, when the key is animating.
  std::optional<AnimationValue> presented(const std::string& key) const;
  std::vector<Running> running() const;

  class Key {
    Key() = default;
    friend class ValueAnimations;
  };
  explicit ValueAnimations(Key) {}

 private:
  struct Animation {
    std::string key;
    AnimationValue from;
    AnimationValue to;
    double beginTime = 0;
    double duration = 0;
    TimingFunction curve;
    std::vector<std::shared_ptr<TransactionCompletion>> holds;
  };
  void prune() const;
  void scheduleEnd() const;

  mutable std::vector<Animation> animations_;
  mutable std::shared_ptr<WorkItem> endTimer_;
};

}  // namespace platform
