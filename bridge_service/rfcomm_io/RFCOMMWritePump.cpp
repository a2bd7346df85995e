/*
 * Moves packets from the owner onto the RFCOMM channel through a single writer. step takes a
 * packet when none is buffered and slices it at txCurrentOffset_ into chunks bounded by chunkSize
 * and kMaxWriteLength. It copies each chunk into a WriteToken and passes it to writeAsync with the
 * token as refcon. handleWriteComplete matches the refcon against issued_, recycles the token and,
 * for the write in flight, reports the packet and steps again at once, so chunks go out back to
 * back rather than once per tick. Watchdogs, rejected writes and error completions drop the
 * current packet; reset and clearPartialPacketIfIdle drop it without teardown.
 */
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/foundation/Clock.h"

namespace earlink::bridge {

namespace {

constexpr std::uint8_t kUpdateMarker0 = 0x8B;
constexpr std::uint8_t kUpdateMarker1 = 0x1E;
constexpr std::uint8_t kUpdateMessageTypes[] = {0x14, 0x15, 0x16, 0x19, 0x1A, 0x1B, 0x2C};

const char* flag(bool value) { return value ? "true" : "false"; }

std::uint32_t hex(std::int32_t status) { return static_cast<std::uint32_t>(status); }

// Enough for the write in flight and the few a reset leaves with the stack.
constexpr std::size_t kSpareTokens = 4;

}  // namespace

// One chunk handed to the stack: its own copy of the bytes, which the stack
// reads until the write completes.
struct RFCOMMWritePump::WriteToken {
  std::vector<std::uint8_t> bytes;
  double startedAt = 0;
  bool isOTA = false;
  bool inUpdateSession = false;
};

RFCOMMWritePump::RFCOMMWritePump(Config config) : config_(std::move(config)) {}

RFCOMMWritePump::~RFCOMMWritePump() = default;

// Needs at least four bytes. Byte 2 is not checked, and byte 3 must be one of kUpdateMessageTypes.
bool RFCOMMWritePump::isUpdatePacket(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return false;
  if (data[0] != kUpdateMarker0 || data[1] != kUpdateMarker1) return false;
  return std::find(std::begin(kUpdateMessageTypes), std::end(kUpdateMessageTypes), data[3]) !=
         std::end(kUpdateMessageTypes);
}

double RFCOMMWritePump::writeWatchdogTimeout(bool isOTA) {
  return isOTA ? kOTAWriteWatchdogTimeout : kWriteWatchdogTimeout;
}

// A write that starts within kUpdateSessionWindow of the last update packet gets the OTA limit
// too. Example: with the last update packet at 100.0, a write at 219.0 gives 119 <= 120 and so 15
// s, while one at 221.0 gets 2 s.
double RFCOMMWritePump::writeWatchdogTimeout(bool isOTA, std::optional<double> lastUpdatePacketAt,
                                             double writeStartedAt) {
  if (isOTA || isInUpdateSession(lastUpdatePacketAt, writeStartedAt)) return kOTAWriteWatchdogTimeout;
  return kWriteWatchdogTimeout;
}

// No update packet seen yet means no session, and the window's end is inclusive.
bool RFCOMMWritePump::isInUpdateSession(std::optional<double> lastUpdatePacketAt, double at) {
  return lastUpdatePacketAt.has_value() && at - *lastUpdatePacketAt <= kUpdateSessionWindow;
}

void RFCOMMWritePump::log(const std::string& message) const {
  if (config_.log) config_.log(message);
}

void RFCOMMWritePump::dropCurrentPacket() {
  txCurrentBuffer_.reset();
  txCurrentOffset_ = 0;
}

void RFCOMMWritePump::reportDropped() {
  if (config_.onPacketDropped) config_.onPacketDropped();
}

void RFCOMMWritePump::reportCompleted() {
  if (config_.onPacketCompleted) config_.onPacketCompleted();
}

// A reused token keeps its vector's capacity for the next chunk.
std::shared_ptr<RFCOMMWritePump::WriteToken> RFCOMMWritePump::takeToken() {
  if (spareTokens_.empty()) return std::make_shared<WriteToken>();
  std::shared_ptr<WriteToken> token = std::move(spareTokens_.back());
  spareTokens_.pop_back();
  return token;
}

void RFCOMMWritePump::recycle(std::shared_ptr<WriteToken> token) {
  // Only a token the stack has given back and that is not the write in
  // flight.
  if (token.get() == activeWrite_ || spareTokens_.size() >= kSpareTokens) return;
  // The flags are cleared so a reused token cannot carry the last write's timeout choice; its
  // bytes are overwritten by the next assign.
  token->startedAt = 0;
  token->isOTA = false;
  token->inUpdateSession = false;
  spareTokens_.push_back(std::move(token));
}

// Example: a 300-byte command packet with 200 bytes handed over gives 100. There is no value while
// an OTA packet, or no packet, is buffered.
std::optional<std::int64_t> RFCOMMWritePump::commandLanePartialRemainingBytes() const {
  if (!txCurrentBuffer_ || txCurrentIsOTA_) return std::nullopt;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(txCurrentBuffer_->size()) - txCurrentOffset_);
}

void RFCOMMWritePump::tick() { step(std::nullopt); }

void RFCOMMWritePump::step(std::optional<double> now) {
  // The clock is read once per step, if at all; a completion hands in its
  // own reading.
  auto clock = [&now] {
    if (!now) now = platform::wallNow();
    return *now;
  };
  // This runs before the channel lookup, so a write in flight on a dead channel still leads to
  // teardown. With nothing in flight, a dead channel just idles the pump.
  if (activeWrite_ && !config_.isChannelAlive()) {
    const double elapsed = clock() - writeInProgressSince_;
    log(fmt::format("channel died with in-flight write after {:.1f}s — tearing down (soft)", elapsed));
    config_.teardown(TeardownReason::channelDiedWithInFlightWrite(elapsed));
    return;
  }
  std::shared_ptr<platform::bluetooth::RFCOMMChannel> channel = config_.channel();
  if (!channel || !config_.isChannelAlive()) return;

  // While a write is in flight, the step only checks its watchdog. The limit comes from flags
  // stored on the token when it was issued, not from the current session state.
  if (activeWrite_) {
    const double elapsed = clock() - writeInProgressSince_;
    const bool longLimit = activeWrite_->isOTA || activeWrite_->inUpdateSession;
    const double limit = longLimit ? kOTAWriteWatchdogTimeout : kWriteWatchdogTimeout;
    if (elapsed > limit) {
      log(fmt::format("write watchdog fired after {:.1f}s (OTA={}, update session={}) — tearing down channel",
                      elapsed, flag(activeWrite_->isOTA), flag(activeWrite_->inUpdateSession)));
      config_.teardown(TeardownReason::watchdogTimeout(elapsed));
    }
    return;
  }

  if (!txCurrentBuffer_) {
    std::optional<Packet> packet = config_.dequeueNextPacket();
    if (!packet) return;
    // The update-session time is taken when the packet is dequeued, before any of its chunks is
    // written.
    if (config_.inferUpdateSessionFromPackets && isUpdatePacket(packet->data)) {
      lastUpdatePacketAt_ = clock();
    }
    txCurrentBuffer_ = std::move(packet->data);
    txCurrentOffset_ = 0;
    txCurrentIsOTA_ = packet->isOTA;
  }

  const std::int64_t length = static_cast<std::int64_t>(txCurrentBuffer_->size());
  const std::int64_t remaining = length - txCurrentOffset_;
  // An empty packet is reported completed at once, without touching the stack.
  if (remaining <= 0) {
    // Nothing to write, but the owner counted it as pending: report it done.
    dropCurrentPacket();
    reportCompleted();
    return;
  }

  // Pacing applies only before an OTA packet's first chunk, and its later chunks follow without
  // delay. Example: with an interval of 0.05 and the last OTA start at 10.00, a new OTA packet
  // waits until 10.05.
  if (txCurrentIsOTA_ && txCurrentOffset_ == 0) {
    const double interval = config_.packetInterval();
    if (interval > 0 && clock() - lastOTAPacketWriteStartTs_ < interval) return;
  }

  const std::int64_t size = config_.chunkSize();
  // A non-positive chunk size keeps the packet buffered for a later step.
  if (size <= 0) return;
  // Example: with 1000 bytes left and a chunk size of 512, this chunk is 512 bytes and the offset
  // moves to 512; the next chunk is 488 bytes and completes the packet.
  const std::int64_t n = std::min({remaining, size, kMaxWriteLength});

  std::shared_ptr<WriteToken> token = takeToken();
  const auto begin = txCurrentBuffer_->begin() + txCurrentOffset_;
  token->bytes.assign(begin, begin + n);
  // The token is recorded before the call because the stack reads its bytes until the write
  // completes.
  issued_.push_back(token);
  const std::int32_t status =
      channel->writeAsync(token->bytes.data(), static_cast<std::uint16_t>(n), token.get());
  if (status != 0) {
    // The stack took nothing and will not complete it.
    issued_.pop_back();
    recycle(std::move(token));
    log(fmt::format("RFCOMM writeAsync rejected: 0x{:08X}", hex(status)));
    if (config_.onWriteRejected) config_.onWriteRejected(status);
    dropCurrentPacket();
    reportDropped();
    return;
  }

  activeWrite_ = token.get();
  writeInProgressSince_ = clock();
  token->startedAt = writeInProgressSince_;
  token->isOTA = txCurrentIsOTA_;
  token->inUpdateSession =
      config_.inferUpdateSessionFromPackets && isInUpdateSession(lastUpdatePacketAt_, writeInProgressSince_);
  // This is decided now because, once the last bytes leave, the buffer is dropped before the
  // completion arrives.
  activeWriteCompletesPacket_ = txCurrentOffset_ + n >= length;
  if (txCurrentOffset_ == 0 && txCurrentIsOTA_) lastOTAPacketWriteStartTs_ = writeInProgressSince_;
  if (txCurrentOffset_ + n < length) {
    txCurrentOffset_ += n;
  } else {
    // The last bytes are in flight; the completion reports the packet.
    dropCurrentPacket();
  }
}

// A refcon not in issued_ is ignored.
void RFCOMMWritePump::handleWriteComplete(void* refcon, std::int32_t status) {
  auto it = std::find_if(issued_.begin(), issued_.end(),
                         [refcon](const std::shared_ptr<WriteToken>& issued) { return issued.get() == refcon; });
  if (it == issued_.end()) return;
  // Given back on every path, also for a write the pump has already
  // forgotten.
  std::shared_ptr<WriteToken> token = std::move(*it);
  issued_.erase(it);

  const bool isActive = token.get() == activeWrite_;
  const double now = platform::wallNow();
  if (token->startedAt > 0) {
    const double elapsed = now - token->startedAt;
    if (elapsed > kSlowWriteLogThreshold) {
      log(fmt::format("slow write: {} bytes completed after {:.2f}s (OTA={}{})", token->bytes.size(), elapsed,
                      flag(token->isOTA), isActive ? "" : ", after teardown"));
    }
  }
  // A write forgotten by reset only gives its token back; it neither reports a packet nor steps.
  if (!isActive) {
    recycle(std::move(token));
    return;
  }

  const bool completesPacket = activeWriteCompletesPacket_;
  activeWriteCompletesPacket_ = false;
  activeWrite_ = nullptr;
  // Free for the next chunk, which the tick below may issue at once.
  recycle(std::move(token));

  // The packet is reported dropped even when this chunk held its last bytes and the buffer is
  // already gone.
  if (status != 0) {
    log(fmt::format("RFCOMM writeComplete error: 0x{:08X} — tearing down channel", hex(status)));
    dropCurrentPacket();
    reportDropped();
    config_.teardown(TeardownReason::writeCompletedWithError(status));
    return;
  }
  if (completesPacket) reportCompleted();
  // The next chunk goes out now rather than at the next send tick.
  step(now);
}

// Reports a single drop if a write was in flight or a packet was buffered. Tokens stay in issued_
// until the stack completes them, so their bytes survive the reset.
void RFCOMMWritePump::reset() {
  const bool dropped = activeWrite_ != nullptr || txCurrentBuffer_.has_value();
  activeWrite_ = nullptr;
  activeWriteCompletesPacket_ = false;
  dropCurrentPacket();
  if (dropped) reportDropped();
}

// Leaves the packet alone while a write is in flight, because that write's completion still
// advances it.
void RFCOMMWritePump::clearPartialPacketIfIdle() {
  if (activeWrite_ || !txCurrentBuffer_) return;
  dropCurrentPacket();
  reportDropped();
}

}  // namespace earlink::bridge
