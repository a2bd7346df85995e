#pragma once

#include <mutex>

namespace earlink::bridge {

// Decides a race between ways of finishing one operation (a reply and its
// watchdog, a reply and an XPC error, a ping answer and its deadline): the
// first claim() wins, every later one loses, from any thread.
class SingleUseFlag final {
 public:
  SingleUseFlag() = default;
  SingleUseFlag(const SingleUseFlag&) = delete;
  SingleUseFlag& operator=(const SingleUseFlag&) = delete;

  bool claim();

 private:
  std::mutex lock_;
  bool claimed_ = false;
};

}  // namespace earlink::bridge
