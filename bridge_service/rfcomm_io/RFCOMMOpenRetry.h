#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

namespace earlink::bridge {

// Decides, for one connect attempt, whether an RFCOMM open that went wrong
// gets exactly one more try 0.25 s later. Right after a requested
// disconnect, reopening to the same earbuds can fail (status 913, success
// without a usable channel, or no report at all) where a second try a moment
// later does not; so only attempts begun within 1.0 s of a requested
// disconnect of the same peer are eligible. Knows nothing of Bluetooth. Not
// thread-safe: every call and scheduled block runs on the bridge's I/O thread.
class RFCOMMOpenRetry final : public std::enable_shared_from_this<RFCOMMOpenRetry> {
 public:
  enum class Completion {
    stale,           // belongs to no current open: do nothing
    connected,       // the channel is open
    retryScheduled,  // the open was retired and a new one will be issued
    failed,          // the attempt failed
  };

  using Clock = std::function<double()>;
  using Scheduler = std::function<void(double delay, std::function<void()> block)>;

  static constexpr double kDelay = 0.25;
  static constexpr double kEligibilityWindow = 1.0;
  static constexpr double kMissingResultWatch = 0.4;
  static constexpr std::int32_t kRetryableStatus = 913;

  // What the retry needs of one open.
  struct OpenActions {
    std::function<bool()> isCurrent;           // the attempt is still the current one
    std::function<bool()> isUsable;            // the channel is usable or the session connected
    std::function<bool()> completionReceived;  // the stack reported a result (empty: NO)
    std::function<std::shared_ptr<void>()> retire;  // closes the open's channel, hands it back
    std::function<void(const std::string& reason)> reopen;  // issues a new open for the attempt
  };

  static std::shared_ptr<RFCOMMOpenRetry> make(Scheduler schedule, Clock now = platform::uptime);

  void requestedDisconnect(const std::optional<std::string>& peerID);
  void begin(std::uint64_t generation, const std::optional<std::string>& peerID);
  // The new open's number (numbers start at 1).
  std::uint64_t issued(std::uint64_t generation, OpenActions actions);
  Completion completed(std::uint64_t open, std::uint64_t generation, std::int32_t status, bool usable,
                       bool nilChannel);
  void succeeded(std::uint64_t open, std::uint64_t generation);
  void cancel();
  // The standalone form: schedules the one retry when allowed; `retaining`
  // stays alive until the retry step has run.
  bool retry(std::int32_t status, bool completedWithoutChannel, std::uint64_t generation,
             std::shared_ptr<void> retaining, std::function<bool()> isCurrent, std::function<void()> reopen);

  bool isEligible() const { return eligible_; }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class RFCOMMOpenRetry;
  };
  RFCOMMOpenRetry(Key, Scheduler schedule, Clock now);

 private:
  struct Open {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    OpenActions actions;
  };
  struct RequestedClose {
    std::string peer;
    double at = 0;
  };

  void watchMissingResult(std::uint64_t openID, std::uint64_t generation);
  bool mayRetry(std::uint64_t generation, const std::function<bool()>& isCurrent) const;
  void scheduleRetry(std::uint64_t generation, std::function<bool()> isCurrent, std::function<void()> reopen,
                     std::shared_ptr<void> retained);

  const Clock now_;
  const Scheduler schedule_;
  std::optional<RequestedClose> requestedClose_;
  std::uint64_t generation_ = 0;
  std::uint64_t serial_ = 0;
  bool eligible_ = false;
  bool used_ = false;
  std::uint64_t nextOpen_ = 0;
  std::optional<Open> active_;
};

}  // namespace earlink::bridge
