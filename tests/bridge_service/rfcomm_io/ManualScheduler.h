#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace earlink::bridge::testing {

// A clock and scheduler the test moves by hand: blocks run in due order
// (posting order at the same instant), never inside the call that
// scheduled them.
class ManualScheduler {
 public:
  double now() const { return now_; }
  std::function<double()> clock() {
    return [this] { return now_; };
  }
  std::function<void(double, std::function<void()>)> scheduler() {
    return [this](double delay, std::function<void()> block) {
      blocks_.emplace(Key{now_ + (delay < 0 ? 0 : delay), next_++}, std::move(block));
    };
  }
  // Runs everything due up to now + dt, moving the clock with it.
  void advance(double dt) {
    const double target = now_ + dt;
    while (!blocks_.empty() && blocks_.begin()->first.first <= target) {
      auto node = blocks_.extract(blocks_.begin());
      now_ = node.key().first;
      node.mapped()();
    }
    now_ = target;
  }
  void runDue() { advance(0); }
  std::size_t scheduledCount() const { return blocks_.size(); }

 private:
  using Key = std::pair<double, std::uint64_t>;
  double now_ = 1000;
  std::uint64_t next_ = 0;
  std::map<Key, std::function<void()>> blocks_;
};

}  // namespace earlink::bridge::testing
