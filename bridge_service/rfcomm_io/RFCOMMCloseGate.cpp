/*
 * Tracks one closing channel and one waiter. beginClose records the channel, its peer and an
 * open-probe; whenReady either answers at once or schedules a deadline check; and didClose,
 * didDisconnect or that check call finish. finish bumps generation_ so every older scheduled block
 * sees a stale number and returns, and it delivers the answer on a later turn.
 */
#include "bridge_service/rfcomm_io/RFCOMMCloseGate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace earlink::bridge {

std::shared_ptr<RFCOMMCloseGate> RFCOMMCloseGate::make(Scheduler schedule, double timeout, Clock now) {
  return std::make_shared<RFCOMMCloseGate>(Key(), std::move(schedule), timeout, std::move(now));
}

RFCOMMCloseGate::RFCOMMCloseGate(Key, Scheduler schedule, double timeout, Clock now)
    : now_(std::move(now)), schedule_(std::move(schedule)), timeout_(timeout) {}

void RFCOMMCloseGate::beginClose(std::shared_ptr<const void> channel, std::optional<std::string> peerID,
                                 std::function<bool()> isOpen) {
  closingChannel_ = std::move(channel);
  closingPeerID_ = std::move(peerID);
  isOpen_ = std::move(isOpen);
  // The deadline is fixed at close time, e.g. now 10.0 with timeout 1.0 gives 11.0.
  closeDeadline_ = now_() + timeout_;
}

bool RFCOMMCloseGate::didClose(const void* channel) {
  if (!closingChannel_ || closingChannel_.get() != channel) return false;
  finish(Readiness::closed);
  return true;
}

bool RFCOMMCloseGate::didDisconnect(const std::optional<std::string>& peerID) {
  if (!peerID || !closingPeerID_ || *peerID != *closingPeerID_) return false;
  finish(Readiness::closed);
  return true;
}

void RFCOMMCloseGate::whenReady(std::function<void(Readiness)> block) {
  if (pending_) std::abort();  // the connect road never waits twice
  pending_ = std::move(block);
  const std::uint64_t k = ++generation_;
  if (closingChannel_) {
    // A waiter that arrives after the deadline gets delay 0 rather than a negative delay, e.g.
    // deadline 11.0 at now 11.4.
    const double delay = std::max(closeDeadline_ - now_(), 0.0);
    schedule_(delay, [weak = weak_from_this(), k] {
      if (auto gate = weak.lock()) gate->checkDeadline(k);
    });
  } else {
    finish(Readiness::closed);
  }
}

void RFCOMMCloseGate::cancelPendingOpen() {
  ++generation_;
  pending_ = nullptr;
}

void RFCOMMCloseGate::checkDeadline(std::uint64_t generation) {
  if (generation != generation_ || !pending_) return;
  // With no probe the channel cannot be asked, so it counts as still open.
  const bool stillOpen = !isOpen_ || isOpen_();
  finish(stillOpen ? Readiness::timedOut : Readiness::settled);
}

void RFCOMMCloseGate::finish(Readiness readiness) {
  if (readiness != Readiness::timedOut) {
    // After a timeout the close stays on record, so the next wait re-checks.
    closingChannel_.reset();
    closingPeerID_.reset();
    isOpen_ = nullptr;
  }
  const std::uint64_t k = ++generation_;
  if (!pending_) return;
  schedule_(0, [weak = weak_from_this(), k, readiness] {
    auto gate = weak.lock();
    // A cancel or a later finish between scheduling and running changes generation_, and the block
    // then does nothing.
    if (!gate || gate->generation_ != k || !gate->pending_) return;
    // The waiter is cleared before it is called, so it may register a new one.
    auto block = std::exchange(gate->pending_, nullptr);
    block(readiness);
  });
}

}  // namespace earlink::bridge
