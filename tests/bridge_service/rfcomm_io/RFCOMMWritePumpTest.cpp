/*
 * Tests RFCOMMWritePump against the simulated Bluetooth world. The fixture opens an RFCOMM channel
 * to one paired, connected device and builds the pump from a Config of callbacks that read fixture
 * fields. CompletionForwarder passes the stack's write completions to the pump. tick() takes a
 * packet from the queue and writes it in chunks of at most chunkSize bytes, with one write in
 * flight at a time, and each completion issues the next chunk without a tick. The tests cover
 * chunking, errors and refusals, the write watchdog and its OTA and update-session limits, reset,
 * and how chunk storage still read by the stack is handled.
 */
#include "bridge_service/rfcomm_io/RFCOMMWritePump.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothWorld.h"
#include "platform/testing/Environment.h"

namespace earlink::bridge {
namespace {

using platform::bluetooth::Device;
using platform::bluetooth::RFCOMMChannel;
using platform::sim::BluetoothWorld;
using Bytes = std::vector<std::uint8_t>;
using Reason = RFCOMMWritePump::TeardownReason;

// Two status codes: one the simulated writeAsync refuses with, one an error completion carries;
// both appear in hex in the pump's log lines.
constexpr std::int32_t kRejected = static_cast<std::int32_t>(0xE00002E7);
constexpr std::int32_t kWriteError = static_cast<std::int32_t>(0xE00002BC);

Bytes filled(std::size_t size, std::uint8_t value = 0x41) { return Bytes(size, value); }

// Passes the stack's write completions to the pump, as the bridge's channel
// delegate does.
class CompletionForwarder final : public platform::bluetooth::RFCOMMChannelDelegate {
 public:
  // The refcon tells the pump which chunk finished; when pump is null, the completion is dropped
  // here.
  void rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>&, void* refcon, std::int32_t status) override {
    if (pump) pump->handleWriteComplete(refcon, status);
  }
  RFCOMMWritePump* pump = nullptr;
};

// The pump's owner: a packet queue and a record of every report.
class RFCOMMWritePumpTest : public ::testing::Test {
 protected:
  // The channel open is asynchronous, so the environment runs idle before the pump is built to let
  // the open finish.
  RFCOMMWritePumpTest() {
    world().reset();
    platform::sim::DeviceConfig config;
    config.name = "Quillpods";
    config.address = "a0-b1";
    config.connected = true;
    buds_ = world().addPairedDevice(config);
    forwarder_ = std::make_shared<CompletionForwarder>();
    buds_->openRFCOMMChannelAsync(channel_, 1, forwarder_);
    env.runUntilIdle();
    makePump(true);
  }
  // Detaching the forwarder first keeps any completion produced while the world resets away from
  // the pump.
  ~RFCOMMWritePumpTest() override {
    forwarder_->pump = nullptr;
    world().reset();
  }

  static BluetoothWorld& world() { return BluetoothWorld::shared(); }

  // Every Config callback reads the fixture when called, so tests can change the interval, chunk
  // size, queue or link between ticks. A new pump also takes over the forwarder.
  void makePump(bool inferUpdateSession) {
    RFCOMMWritePump::Config config;
    config.packetInterval = [this] { return packetInterval; };
    config.chunkSize = [this] { return chunkSize; };
    config.channel = [this] { return channel_; };
    config.isChannelAlive = [this] { return buds_->isConnected(); };
    config.dequeueNextPacket = [this]() -> std::optional<RFCOMMWritePump::Packet> {
      if (queue.empty()) return std::nullopt;
      auto packet = queue.front();
      queue.pop_front();
      return packet;
    };
    config.teardown = [this](const Reason& reason) { teardowns.push_back(reason); };
    config.log = [this](const std::string& line) { logs.push_back(line); };
    config.onPacketCompleted = [this] { ++completed; };
    config.onPacketDropped = [this] { ++dropped; };
    config.onWriteRejected = [this](std::int32_t status) { rejections.push_back(status); };
    config.inferUpdateSessionFromPackets = inferUpdateSession;
    pump_ = std::make_unique<RFCOMMWritePump>(std::move(config));
    forwarder_->pump = pump_.get();
  }

  void queuePacket(Bytes data, bool isOTA = false) { queue.push_back({std::move(data), isOTA}); }

  std::vector<std::size_t> pendingSizes() {
    std::vector<std::size_t> sizes;
    for (auto& write : world().pendingWrites(channel_)) sizes.push_back(write.bytes.size());
    return sizes;
  }

  // Completes the write in flight and lets the pump react.
  void completeWrite(std::int32_t status = 0) {
    ASSERT_TRUE(world().completeWrite(channel_, status));
    env.runUntilIdle();
  }

  platform::testing::Environment env;
  double packetInterval = 0;
  std::int64_t chunkSize = 672;
  std::deque<RFCOMMWritePump::Packet> queue;
  std::vector<Reason> teardowns;
  std::vector<std::string> logs;
  std::vector<std::int32_t> rejections;
  int completed = 0;
  int dropped = 0;

  std::shared_ptr<Device> buds_;
  std::shared_ptr<RFCOMMChannel> channel_;
  std::shared_ptr<CompletionForwarder> forwarder_;
  std::unique_ptr<RFCOMMWritePump> pump_;
};

// Trace: 1500 bytes go out as 672 + 672 + 156. After the first chunk, 1500 − 672 = 828 bytes
// remain. onPacketCompleted fires only when the 156-byte chunk completes.
TEST_F(RFCOMMWritePumpTest, PacketGoesOutInChunksOfTheMTUOneWriteAtATimeWithOneCompletion) {
  Bytes packet(1500);
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i);
  queuePacket(packet);
  pump_->tick();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{672}));
  pump_->tick();  // one write in flight: nothing more
  EXPECT_EQ(pendingSizes().size(), 1u);
  EXPECT_EQ(pump_->commandLanePartialRemainingBytes(), 828);

  completeWrite();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{672}));  // issued from the completion, no tick
  completeWrite();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{156}));
  EXPECT_FALSE(pump_->hasPartialPacketBuffered());
  EXPECT_EQ(completed, 0);
  completeWrite();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_FALSE(pump_->hasActiveWrite());
  EXPECT_EQ(pump_->outstandingWriteCount(), 0u);

  Bytes written;
  for (auto& chunk : world().completedWrites(channel_)) written.insert(written.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(written, packet);
}

// The 70000-byte packet goes out as 65535 bytes, then 70000 − 65535 = 4465 bytes.
TEST_F(RFCOMMWritePumpTest, WriteLengthIsClampedToWhatTheStacksSixteenBitCountCarries) {
  chunkSize = 100000;
  queuePacket(filled(70000));
  pump_->tick();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{65535}));
  completeWrite();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{70000 - 65535}));
  completeWrite();
  EXPECT_EQ(completed, 1);
}

// An error completion drops the packet once, tears down with the status, and leaves no partial
// packet or outstanding write behind.
TEST_F(RFCOMMWritePumpTest, ErrorCompletionDropsThePacketOnceThenTearsDown) {
  queuePacket(filled(1500));
  pump_->tick();
  completeWrite(kWriteError);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(teardowns, (std::vector<Reason>{Reason::writeCompletedWithError(kWriteError)}));
  EXPECT_EQ(logs, (std::vector<std::string>{"RFCOMM writeComplete error: 0xE00002BC — tearing down channel"}));
  EXPECT_FALSE(pump_->hasPartialPacketBuffered());
  EXPECT_FALSE(pump_->hasActiveWrite());
  EXPECT_EQ(pump_->outstandingWriteCount(), 0u);
}

// A refused write is reported, drops the 1500-byte packet, and gives its chunk back without
// teardown; the 10-byte packet stays queued.
TEST_F(RFCOMMWritePumpTest, RefusedWriteDropsThePacketWithoutTeardownAndReleasesItsChunk) {
  platform::sim::RFCOMMWriteBehaviour refusing;
  refusing.refusal = kRejected;
  world().setWriteBehaviour(channel_, refusing);
  queuePacket(filled(1500));
  queuePacket(filled(10));
  pump_->tick();
  EXPECT_EQ(rejections, (std::vector<std::int32_t>{kRejected}));
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(teardowns.empty());
  EXPECT_EQ(logs, (std::vector<std::string>{"RFCOMM writeAsync rejected: 0xE00002E7"}));
  EXPECT_EQ(pump_->outstandingWriteCount(), 0u);
  EXPECT_FALSE(pump_->hasActiveWrite());

  // The channel stays usable: the next packet goes out once writes pass.
  world().setWriteBehaviour(channel_, {});
  // With the default behaviour restored, the next tick writes the 10-byte packet.
  pump_->tick();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{10}));
}

// An empty packet counts as completed with no write at all.
TEST_F(RFCOMMWritePumpTest, EmptyPacketIsReportedCompletedSoThePendingCountCannotStick) {
  queuePacket({});
  pump_->tick();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(pendingSizes().empty());
  EXPECT_FALSE(pump_->hasPartialPacketBuffered());
}

// The cases vary the two marker bytes, the message-type byte and the length; a three-byte packet
// and an empty one are not update packets. With 100 and 220, 120 s apart, the watchdog still
// allows 15 s, but at 220.5, 120.5 s apart, it allows 2 s.
TEST_F(RFCOMMWritePumpTest, UpdatePacketTestLooksAtMarkerBytesAndMessageType) {
  struct Case {
    Bytes bytes;
    bool update;
  };
  const Case cases[] = {
      {{0x8B, 0x1E, 0x00, 0x14}, true},        {{0x8B, 0x1E, 0x7F, 0x15, 0x99}, true},
      {{0x8B, 0x1E, 0x00, 0x16}, true},        {{0x8B, 0x1E, 0x00, 0x19}, true},
      {{0x8B, 0x1E, 0x00, 0x1A}, true},        {{0x8B, 0x1E, 0x00, 0x1B}, true},
      {{0x8B, 0x1E, 0x00, 0x2C}, true},        {{0x8B, 0x1E, 0x00, 0x13}, false},
      {{0x8B, 0x1E, 0x14}, false},             {{0x8B, 0x1F, 0x00, 0x14}, false},
      {{0x8A, 0x1E, 0x00, 0x14}, false},       {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RFCOMMWritePump::isUpdatePacket(c.bytes), c.update) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(RFCOMMWritePump::writeWatchdogTimeout(true), 15.0);
  EXPECT_EQ(RFCOMMWritePump::writeWatchdogTimeout(false), 2.0);
  EXPECT_EQ(RFCOMMWritePump::writeWatchdogTimeout(false, 100.0, 220.0), 15.0);
  EXPECT_EQ(RFCOMMWritePump::writeWatchdogTimeout(false, 100.0, 220.5), 2.0);
  EXPECT_EQ(RFCOMMWritePump::writeWatchdogTimeout(false, std::nullopt, 220.0), 2.0);
  EXPECT_TRUE(RFCOMMWritePump::isInUpdateSession(100.0, 220.0));
  EXPECT_FALSE(RFCOMMWritePump::isInUpdateSession(std::nullopt, 0));
}

// Each case ticks at limit − 0.25 with no teardown, then at limit + 0.25, where the watchdog
// fires. Earlier update packets keep the session after 119 s of wall time but not after 121 s.
TEST_F(RFCOMMWritePumpTest, WatchdogAllowsTwoSecondsOrFifteenForOTAAndUpdateSessions) {
  struct Case {
    const char* name;
    std::vector<RFCOMMWritePump::Packet> before;  // written and completed first
    RFCOMMWritePump::Packet packet;
    bool infer;
    double wallStepBefore;  // wall time passing before the watched write
    double limit;
    const char* flags;
  };
  const Bytes update = {0x8B, 0x1E, 0x00, 0x14, 0x01};
  const Case cases[] = {
      {"plain", {}, {filled(10), false}, true, 0, 2.0, "OTA=false, update session=false"},
      {"OTA", {}, {filled(10), true}, true, 0, 15.0, "OTA=true, update session=false"},
      {"update packet", {}, {update, false}, true, 0, 15.0, "OTA=false, update session=true"},
      {"after update packet", {{update, false}}, {filled(10), false}, true, 119, 15.0,
       "OTA=false, update session=true"},
      {"update session over", {{update, false}}, {filled(10), false}, true, 121, 2.0,
       "OTA=false, update session=false"},
      {"no inference", {{update, false}}, {update, false}, false, 0, 2.0, "OTA=false, update session=false"},
      {"not an update type", {}, {{0x8B, 0x1E, 0x00, 0x13}, false}, true, 0, 2.0, "OTA=false, update session=false"},
      {"three bytes", {}, {{0x8B, 0x1E, 0x14}, false}, true, 0, 2.0, "OTA=false, update session=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makePump(c.infer);
    teardowns.clear();
    logs.clear();
    for (const auto& packet : c.before) {
      queue.push_back(packet);
      pump_->tick();
      completeWrite();
    }
    env.advanceWallClock(c.wallStepBefore);
    queue.push_back(c.packet);
    pump_->tick();
    ASSERT_TRUE(pump_->hasActiveWrite());
    env.advanceWallClock(c.limit - 0.25);
    pump_->tick();
    EXPECT_TRUE(teardowns.empty());
    env.advanceWallClock(0.5);
    pump_->tick();
    ASSERT_EQ(teardowns.size(), 1u);
    EXPECT_EQ(teardowns[0].kind, Reason::Kind::watchdogTimeout);
    EXPECT_NEAR(teardowns[0].elapsed, c.limit + 0.25, 1e-6);
    EXPECT_EQ(logs.back(), fmt::format("write watchdog fired after {:.1f}s ({}) — tearing down channel",
                                       c.limit + 0.25, c.flags));
    // Leave nothing in flight for the next case.
    pump_->reset();
    // The reset leaves one chunk with the stack; completing it gives it back before the next case.
    completeWrite();
  }
}

// When the link drops while a write is in flight, the next tick tears down softly and reports the
// 0.5 s that had passed.
TEST_F(RFCOMMWritePumpTest, ChannelThatDiesUnderAWriteIsTornDownSoftly) {
  queuePacket(filled(10));
  pump_->tick();
  env.advanceWallClock(0.5);
  world().setConnected(buds_, false);
  pump_->tick();
  EXPECT_EQ(teardowns, (std::vector<Reason>{Reason::channelDiedWithInFlightWrite(0.5)}));
  EXPECT_EQ(logs, (std::vector<std::string>{"channel died with in-flight write after 0.5s — tearing down (soft)"}));
}

// With chunk size 0 the packet is taken from the queue but held. A dead link with no write in
// flight writes nothing and causes no teardown.
TEST_F(RFCOMMWritePumpTest, NothingIsWrittenWithoutAChannelALiveLinkOrAChunkSize) {
  queuePacket(filled(10));
  chunkSize = 0;
  pump_->tick();
  EXPECT_TRUE(pendingSizes().empty());
  EXPECT_TRUE(pump_->hasPartialPacketBuffered());  // taken, held back
  chunkSize = 672;
  world().setConnected(buds_, false);
  pump_->tick();
  EXPECT_TRUE(pendingSizes().empty());
  EXPECT_TRUE(teardowns.empty());
}

TEST_F(RFCOMMWritePumpTest, ResetReportsOneDropForWhateverWasPendingAndIgnoresTheLateCompletion) {
  struct Case {
    const char* name;
    std::size_t packetSize;  // 0: nothing queued
    int writesCompletedBeforeReset;
    int expectedDropped;
  };
  // reset reports at most one drop, whether a chunk, a partial packet or both were pending; a
  // second reset adds none.
  const Case cases[] = {
      {"nothing pending", 0, 0, 0},
      {"last chunk in flight, no current packet", 100, 0, 1},
      {"chunk in flight and rest of the packet", 1500, 0, 1},
      {"part-written packet, nothing in flight", 1500, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makePump(true);
    completed = dropped = 0;
    if (c.packetSize > 0) {
      queuePacket(filled(c.packetSize));
      pump_->tick();
    }
    for (int i = 0; i < c.writesCompletedBeforeReset; ++i) {
      // No chunk size: the rest of the packet waits after the completion.
      chunkSize = 0;
      completeWrite();
      chunkSize = 672;
    }
    pump_->reset();
    EXPECT_EQ(dropped, c.expectedDropped);
    EXPECT_FALSE(pump_->hasActiveWrite());
    EXPECT_FALSE(pump_->hasPartialPacketBuffered());
    pump_->reset();
    EXPECT_EQ(dropped, c.expectedDropped);

    // A completion arriving after the reset changes nothing but gives the
    // chunk back.
    env.advanceWallClock(1.5);
    while (world().completeWrite(channel_, 0)) env.runUntilIdle();
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(dropped, c.expectedDropped);
    EXPECT_TRUE(pendingSizes().empty());
  }
}

// Reset leaves chunk 'a' with the stack, so packet 'b' gets separate storage with its own refcon.
TEST_F(RFCOMMWritePumpTest, AChunkTheStackStillReadsIsNeverReusedForTheNext) {
  queuePacket(filled(100, 'a'));
  pump_->tick();
  pump_->reset();  // the stack still reads the first chunk
  queuePacket(filled(100, 'b'));
  pump_->tick();
  auto pending = world().pendingWrites(channel_);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].bytes, filled(100, 'a'));
  EXPECT_EQ(pending[1].bytes, filled(100, 'b'));
  EXPECT_NE(pending[0].refcon, pending[1].refcon);
  while (world().completeWrite(channel_, 0)) env.runUntilIdle();
  // Only 'b' completes; 'a' was given up by the reset.
  EXPECT_EQ(completed, 1);

  // Given back, the chunks' storage carries the next packet whole.
  queuePacket(filled(1500, 'c'));
  pump_->tick();
  // 1500 bytes need three chunks, and once the earlier chunks are given back their storage carries
  // the packet intact.
  for (int i = 0; i < 3; ++i) completeWrite();
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(pump_->outstandingWriteCount(), 0u);
  auto writes = world().completedWrites(channel_);
  ASSERT_GE(writes.size(), 3u);
  Bytes written;
  for (auto it = writes.end() - 3; it != writes.end(); ++it) written.insert(written.end(), it->begin(), it->end());
  EXPECT_EQ(written, filled(1500, 'c'));
}

// A completion 1.25 s after a reset is logged as slow and after teardown, releases its chunk, and
// counts as nothing.
TEST_F(RFCOMMWritePumpTest, LateCompletionAfterTeardownIsLoggedAsSlowAndReleased) {
  queuePacket(filled(100));
  pump_->tick();
  pump_->reset();
  env.advanceWallClock(1.25);
  completeWrite();
  EXPECT_EQ(logs, (std::vector<std::string>{"slow write: 100 bytes completed after 1.25s (OTA=false, after teardown)"}));
  EXPECT_EQ(pump_->outstandingWriteCount(), 0u);
  EXPECT_EQ(completed, 0);
}

// A 1.5 s completion is logged with its OTA flag and still counts as completed.
TEST_F(RFCOMMWritePumpTest, SlowCompletionOfTheWriteInFlightIsLoggedAndCounted) {
  queuePacket(filled(100), true);
  pump_->tick();
  env.advanceWallClock(1.5);
  completeWrite();
  EXPECT_EQ(logs, (std::vector<std::string>{"slow write: 100 bytes completed after 1.50s (OTA=true)"}));
  EXPECT_EQ(completed, 1);
}

// With a 0.05 s interval the second OTA packet does not start at 0.04 s but does at 0.051 s.
TEST_F(RFCOMMWritePumpTest, OTAPacketStartsArePacedByThePacketInterval) {
  packetInterval = 0.05;
  queuePacket(filled(10), true);
  queuePacket(filled(10), true);
  pump_->tick();
  completeWrite();  // the completion ticks: the second packet must wait
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(pendingSizes().empty());
  EXPECT_EQ(pump_->commandLanePartialRemainingBytes(), std::nullopt);  // OTA packet current
  env.advanceWallClock(0.04);
  pump_->tick();
  EXPECT_TRUE(pendingSizes().empty());
  env.advanceWallClock(0.011);
  pump_->tick();
  EXPECT_EQ(pendingSizes(), (std::vector<std::size_t>{10}));
}

// With a write in flight the partial packet stays. Once idle, clearing drops it once, and a second
// clear finds nothing to drop.
TEST_F(RFCOMMWritePumpTest, ClearPartialPacketOnlyWhenNoWriteIsInFlight) {
  queuePacket(filled(1500));
  pump_->tick();
  pump_->clearPartialPacketIfIdle();
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(pump_->hasPartialPacketBuffered());

  chunkSize = 0;  // the rest of the packet waits after the completion
  completeWrite();
  ASSERT_FALSE(pump_->hasActiveWrite());
  pump_->clearPartialPacketIfIdle();
  EXPECT_EQ(dropped, 1);
  EXPECT_FALSE(pump_->hasPartialPacketBuffered());
  pump_->clearPartialPacketIfIdle();
  EXPECT_EQ(dropped, 1);
}

}  // namespace
}  // namespace earlink::bridge
