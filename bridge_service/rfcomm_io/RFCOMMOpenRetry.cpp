/*
 * Tracks one connect attempt at a time and grants it at most one delayed reopen of its RFCOMM
 * open. requestedDisconnect records the peer and the time; begin consumes that record to decide
 * eligibility for the new generation and clears the single-use flag. issued registers the open
 * and, when eligible, arms a 0.4 s watch for a result that never arrives. completed, or that
 * watch, classifies the result and may retire the channel and schedule the reopen through
 * scheduleRetry. Every scheduled block rechecks serial_ and generation_, so cancel or a later
 * begin turns pending work into a no-op.
 */
#include "bridge_service/rfcomm_io/RFCOMMOpenRetry.h"

#include <utility>

namespace earlink::bridge {

namespace {

constexpr char kMissingCompletionReason[] = "missing-completion-400ms";

}  // namespace

std::shared_ptr<RFCOMMOpenRetry> RFCOMMOpenRetry::make(Scheduler schedule, Clock now) {
  return std::make_shared<RFCOMMOpenRetry>(Key(), std::move(schedule), std::move(now));
}

RFCOMMOpenRetry::RFCOMMOpenRetry(Key, Scheduler schedule, Clock now)
    : now_(std::move(now)), schedule_(std::move(schedule)) {}

// A disconnect without a peer clears the record, so the next begin cannot be eligible.
void RFCOMMOpenRetry::requestedDisconnect(const std::optional<std::string>& peerID) {
  if (peerID) {
    requestedClose_ = RequestedClose{*peerID, now_()};
  } else {
    requestedClose_.reset();
  }
}

// Bumping serial_ first voids every retry block already scheduled. The requested-close record is
// consumed whether or not it matched. Example: a disconnect of peer A at t=10.0 and a begin for A
// at 10.6 gives 0.6 < 1.0, so the attempt is eligible; a begin at 11.0, or one for peer B, is not.
void RFCOMMOpenRetry::begin(std::uint64_t generation, const std::optional<std::string>& peerID) {
  ++serial_;
  eligible_ = false;
  active_.reset();
  generation_ = generation;
  eligible_ = requestedClose_ && peerID && *peerID == requestedClose_->peer &&
              now_() - requestedClose_->at < kEligibilityWindow;
  requestedClose_.reset();
  used_ = false;
}

// Replaces any open still recorded as active. The watch is armed only while the attempt's one
// retry is unused.
std::uint64_t RFCOMMOpenRetry::issued(std::uint64_t generation, OpenActions actions) {
  const std::uint64_t n = ++nextOpen_;
  active_ = Open{n, generation, std::move(actions)};
  if (eligible_ && !used_) {
    // The block holds the retry weakly and carries the open number and generation, so a later open
    // or begin turns it into a no-op.
    schedule_(kMissingResultWatch, [weak = weak_from_this(), n, generation] {
      if (auto self = weak.lock()) self->watchMissingResult(n, generation);
    });
  }
  return n;
}

// Acts only if the same open is still active, the attempt is current and no result has come. If
// the channel became usable anyway, it just clears the open.
void RFCOMMOpenRetry::watchMissingResult(std::uint64_t openID, std::uint64_t generation) {
  if (!active_ || active_->id != openID || generation_ != generation) return;
  const OpenActions actions = active_->actions;
  if (!actions.isCurrent() || (actions.completionReceived && actions.completionReceived())) return;
  if (actions.isUsable()) {
    active_.reset();
    return;
  }
  active_.reset();
  // The retired object is carried into the scheduled block, so it stays alive until the reopen
  // step has run.
  std::shared_ptr<void> retired = actions.retire ? actions.retire() : nullptr;
  if (mayRetry(generation, actions.isCurrent)) {
    scheduleRetry(generation, actions.isCurrent, [reopen = actions.reopen] { reopen(kMissingCompletionReason); },
                  std::move(retired));
  }
}

RFCOMMOpenRetry::Completion RFCOMMOpenRetry::completed(std::uint64_t open, std::uint64_t generation,
                                                       std::int32_t status, bool usable, bool nilChannel) {
  // All three keys must match, so a result for an older open or from a previous generation is
  // stale.
  if (!active_ || active_->id != open || active_->generation != generation || generation_ != generation) {
    return Completion::stale;
  }
  const OpenActions actions = active_->actions;
  if (!actions.isCurrent()) return Completion::stale;
  // A bare success without a channel says nothing unless a retry could use it.
  if (status == 0 && nilChannel && !eligible_) return Completion::stale;
  // From here the open is finished, and a second result for it is reported stale.
  active_.reset();
  if (usable && status == 0) return Completion::connected;
  // Fails when the attempt is not eligible, its retry is spent, or the status is an error other
  // than kRetryableStatus. A zero status with an unusable or missing channel goes on to the retry.
  if (!eligible_ || used_ || (status != 0 && status != kRetryableStatus)) return Completion::failed;

  std::shared_ptr<void> retired = actions.retire ? actions.retire() : nullptr;
  // The status check comes first, so a 913 result is named by its status even without a channel.
  const std::string reason = status == kRetryableStatus ? "status-913" : nilChannel ? "nil-completion" : "empty-completion";
  if (!mayRetry(generation, actions.isCurrent)) return Completion::failed;
  scheduleRetry(generation, actions.isCurrent, [reopen = actions.reopen, reason] { reopen(reason); },
                std::move(retired));
  return Completion::retryScheduled;
}

void RFCOMMOpenRetry::succeeded(std::uint64_t open, std::uint64_t generation) {
  if (active_ && active_->id == open && active_->generation == generation) active_.reset();
}

void RFCOMMOpenRetry::cancel() {
  ++serial_;
  eligible_ = false;
  active_.reset();
}

// Gives the same single retry without an active open. It is allowed only for kRetryableStatus, or
// for a success that came without a channel.
bool RFCOMMOpenRetry::retry(std::int32_t status, bool completedWithoutChannel, std::uint64_t generation,
                            std::shared_ptr<void> retaining, std::function<bool()> isCurrent,
                            std::function<void()> reopen) {
  if (!mayRetry(generation, isCurrent)) return false;
  if (status != kRetryableStatus && !(status == 0 && completedWithoutChannel)) return false;
  scheduleRetry(generation, std::move(isCurrent), std::move(reopen), std::move(retaining));
  return true;
}

bool RFCOMMOpenRetry::mayRetry(std::uint64_t generation, const std::function<bool()>& isCurrent) const {
  return generation_ == generation && eligible_ && !used_ && isCurrent();
}

void RFCOMMOpenRetry::scheduleRetry(std::uint64_t generation, std::function<bool()> isCurrent,
                                    std::function<void()> reopen, std::shared_ptr<void> retained) {
  // used_ is set before the block runs, so the attempt cannot get a second retry even if this one
  // is later voided.
  used_ = true;
  const std::uint64_t serial = serial_;
  // The retired channel stays alive until the retry step has run.
  schedule_(kDelay, [weak = weak_from_this(), serial, generation, isCurrent = std::move(isCurrent),
                     reopen = std::move(reopen), retained = std::move(retained)] {
    auto self = weak.lock();
    // After cancel, a new begin, or once the attempt is no longer current, the step does nothing,
    // and the retained object is released with the block.
    if (!self || self->serial_ != serial || self->generation_ != generation || !isCurrent()) return;
    reopen();
  });
}

}  // namespace earlink::bridge
