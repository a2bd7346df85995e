#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bluetooth/RFCOMMChannel.h"

namespace earlink::bridge {

// Moves the owner's queued packets onto the RFCOMM channel: one packet at a
// time, in chunks of at most the chunk size, exactly one write in flight,
// with OTA packet pacing and a watchdog per write. It knows nothing of
// sessions or counts; it asks its owner through the closures it is made
// with. Single-threaded: every call comes on the owner's I/O thread, where
// the stack also completes writes.
class RFCOMMWritePump final {
 public:
  static constexpr double kWriteWatchdogTimeout = 2.0;
  static constexpr double kOTAWriteWatchdogTimeout = 15.0;
  static constexpr double kSlowWriteLogThreshold = 1.0;
  static constexpr double kUpdateSessionWindow = 120.0;
  // The stack's write takes a 16-bit length.
  static constexpr std::int64_t kMaxWriteLength = 65535;

  struct Packet {
    std::vector<std::uint8_t> data;
    bool isOTA = false;
    bool operator==(const Packet&) const = default;
  };

  // Why the pump asks its owner to tear the channel down.
  struct TeardownReason {
    enum class Kind { watchdogTimeout, writeCompletedWithError, channelDiedWithInFlightWrite };
    Kind kind = Kind::watchdogTimeout;
    double elapsed = 0;         // watchdogTimeout, channelDiedWithInFlightWrite
    std::int32_t status = 0;    // writeCompletedWithError
    bool operator==(const TeardownReason&) const = default;

    static TeardownReason watchdogTimeout(double elapsed) { return {Kind::watchdogTimeout, elapsed, 0}; }
    static TeardownReason writeCompletedWithError(std::int32_t status) {
      return {Kind::writeCompletedWithError, 0, status};
    }
    static TeardownReason channelDiedWithInFlightWrite(double elapsed) {
      return {Kind::channelDiedWithInFlightWrite, elapsed, 0};
    }
  };

  struct Config {
    // Minimum spacing between the starts of OTA packets; <= 0 means none.
    std::function<double()> packetInterval;
    // Largest chunk to write at once; <= 0 holds the packet back.
    std::function<std::int64_t()> chunkSize;
    std::function<std::shared_ptr<platform::bluetooth::RFCOMMChannel>()> channel;
    std::function<bool()> isChannelAlive;
    std::function<std::optional<Packet>()> dequeueNextPacket;
    std::function<void(const TeardownReason&)> teardown;
    std::function<void(const std::string&)> log;
    std::function<void()> onPacketCompleted;
    std::function<void()> onPacketDropped;
    std::function<void(std::int32_t status)> onWriteRejected;
    // Whether update packets start and extend an update session.
    bool inferUpdateSessionFromPackets = false;
  };

  explicit RFCOMMWritePump(Config config);
  ~RFCOMMWritePump();
  RFCOMMWritePump(const RFCOMMWritePump&) = delete;
  RFCOMMWritePump& operator=(const RFCOMMWritePump&) = delete;

  // One step: watchdogs, then the next chunk when nothing is in flight.
  void tick();
  // The stack's completion of one write, refcon and status passed through.
  void handleWriteComplete(void* refcon, std::int32_t status);
  // Forgets the write in flight and the current packet.
  void reset();
  // Drops a part-written packet when no write is in flight.
  void clearPartialPacketIfIdle();

  bool hasActiveWrite() const { return activeWrite_ != nullptr; }
  bool hasPartialPacketBuffered() const { return txCurrentBuffer_.has_value(); }
  // Writes handed to the stack whose completion has not come back.
  std::size_t outstandingWriteCount() const { return issued_.size(); }
  // Bytes of the current non-OTA packet not yet handed to the stack.
  std::optional<std::int64_t> commandLanePartialRemainingBytes() const;

  // A firmware-update message: 0x8B 0x1E, any byte, then an update type.
  static bool isUpdatePacket(std::span<const std::uint8_t> data);
  static double writeWatchdogTimeout(bool isOTA);
  static double writeWatchdogTimeout(bool isOTA, std::optional<double> lastUpdatePacketAt, double writeStartedAt);
  static bool isInUpdateSession(std::optional<double> lastUpdatePacketAt, double at);

 private:
  struct WriteToken;

  void log(const std::string& message) const;
  void dropCurrentPacket();
  void reportDropped();
  void reportCompleted();
  // tick() with the current time, when the caller has read it already.
  void step(std::optional<double> now);
  // A token whose last write has come back, or a new one.
  std::shared_ptr<WriteToken> takeToken();
  void recycle(std::shared_ptr<WriteToken> token);

  Config config_;
  // The write in flight; one of issued_, which owns it.
  const WriteToken* activeWrite_ = nullptr;
  double writeInProgressSince_ = 0;
  bool activeWriteCompletesPacket_ = false;
  std::optional<std::vector<std::uint8_t>> txCurrentBuffer_;
  std::int64_t txCurrentOffset_ = 0;
  bool txCurrentIsOTA_ = false;
  double lastOTAPacketWriteStartTs_ = 0;
  std::optional<double> lastUpdatePacketAt_;
  // The stack's reference to each chunk it was handed (its refcon is the
  // token); only the write's completion gives it back, so the bytes outlive a
  // reset. Rarely more than one.
  std::vector<std::shared_ptr<WriteToken>> issued_;
  // Tokens whose write has come back, kept with their buffers for the next
  // chunks.
  std::vector<std::shared_ptr<WriteToken>> spareTokens_;
};

}  // namespace earlink::bridge
