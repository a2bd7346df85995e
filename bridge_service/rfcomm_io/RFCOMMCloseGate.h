#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

namespace earlink::bridge {

// Lets the next connect wait until the channel being closed has closed, its
// earbuds have disconnected, or the timeout has passed: opening a new
// channel before the old one is gone can fail. Knows the channel only as an
// opaque object. Not thread-safe: every call and every scheduled block runs
// on the bridge's I/O thread.
class RFCOMMCloseGate final : public std::enable_shared_from_this<RFCOMMCloseGate> {
 public:
  enum class Readiness {
    closed,    // the channel reported closed, its earbuds left, or nothing was closing
    settled,   // timeout passed, the channel no longer reads open
    timedOut,  // timeout passed, the channel still reads open (or cannot be asked)
  };

  using Clock = std::function<double()>;
  // Runs a block once after a delay in seconds.
  using Scheduler = std::function<void(double delay, std::function<void()> block)>;

  static constexpr double kDefaultTimeout = 1.0;

  static std::shared_ptr<RFCOMMCloseGate> make(Scheduler schedule, double timeout = kDefaultTimeout,
                                               Clock now = platform::uptime);

  bool isClosing() const { return closingChannel_ != nullptr; }
  // Remembers the close; a waiter already registered stays.
  void beginClose(std::shared_ptr<const void> channel, std::optional<std::string> peerID,
                  std::function<bool()> isOpen);
  // True (and the waiter hears `closed`) when it is the channel being closed.
  bool didClose(const void* channel);
  // True (and the waiter hears `closed`) when both addresses exist and match.
  bool didDisconnect(const std::optional<std::string>& peerID);
  // Registers the one waiter; it is always called on a later turn. A second
  // waiter while one is pending is a programming error and stops the process.
  void whenReady(std::function<void(Readiness)> block);
  // Drops the waiter without calling it.
  void cancelPendingOpen();

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class RFCOMMCloseGate;
  };
  RFCOMMCloseGate(Key, Scheduler schedule, double timeout, Clock now);

 private:
  void checkDeadline(std::uint64_t generation);
  void finish(Readiness readiness);

  const Clock now_;
  const Scheduler schedule_;
  const double timeout_;
  double closeDeadline_ = 0;
  std::shared_ptr<const void> closingChannel_;
  std::optional<std::string> closingPeerID_;
  std::function<bool()> isOpen_;
  std::function<void(Readiness)> pending_;
  std::uint64_t generation_ = 0;
};

}  // namespace earlink::bridge
