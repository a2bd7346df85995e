// The relay under a long stream of sends, between real processes on the real
// clock: a ping queued behind a hundred thousand sends is answered far inside
// the client's ping deadline, and a long echo burst leaves the relay's
// resident memory where it was once the burst has drained. Every wait is for
// an event, with a generous deadline.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "SPPBridgeClient/SPPBridgeXPCProxy.h"
#include "bridge_protocol/SPPBridgeXPC.h"
#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/xpc/Arguments.h"
#include "platform/xpc/FrameDecoder.h"
#include "tests/bridge_service/process/RelayLaunch.h"

namespace earlink::bridge {
namespace {

using platform::xpc::Message;
using testing::RelayLaunch;
namespace service = SPPBridgeXPCServiceSelector;
namespace client = SPPBridgeXPCClientSelector;

constexpr double kDeadline = 30.0;
// Far enough from the client's ping deadline that a loaded machine never
// turns a healthy relay into a restart.
constexpr double kPingAnswerBound = SPPBridgeXPCProxy::kPingDeadline / 2;
constexpr std::int64_t kGrowthBoundKiB = 8 * 1024;

std::string frameBytes(const Message& message) {
  auto frame = platform::xpc::encodeFrame(message.toValue());
  return frame ? std::string(frame->begin(), frame->end()) : std::string();
}

std::string sendFrame(SendSequence sequence, const std::string& payload) {
  return frameBytes(Message::call(std::string(service::send),
                                  platform::plist::Value::array({platform::plist::data(payload), sequence})));
}

// The relay's resident set in KiB, from the kernel's own accounting.
std::optional<std::int64_t> residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return std::nullopt;
}

// The relay's own environment: under the address sanitizer, freed memory is
// handed back at once instead of being parked, so that its resident set
// shows what the relay keeps rather than what the sanitizer holds back.
std::vector<std::string> relayEnvironment() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited ? std::string(inherited) + ":" : std::string();
  return {"ASAN_OPTIONS=" + options + "quarantine_size_mb=0"};
}

// What the relay has said on the connection so far, as far as these tests
// care. Read on the test's thread; the echo count is also waited for by a
// writer thread.
struct Transcript {
  std::int64_t lastPending = -1;
  SendSequence lastSendsSeen = 0;
  std::optional<std::uint64_t> lastReply;

  void take(const Message& message) {
    if (message.kind == Message::Kind::Reply) {
      lastReply = message.replyId;
      return;
    }
    if (message.kind != Message::Kind::Call) return;
    const platform::xpc::Arguments arguments(message.arguments);
    if (message.selector == client::didReceiveData) {
      {
        std::lock_guard guard(mutex_);
        echoedBytes_ += arguments.data(0).size();
      }
      echoed_.notify_all();
    } else if (message.selector == client::pendingTxCountChanged) {
      lastPending = arguments.int64(0);
      lastSendsSeen = arguments.uint64(1);
    }
  }

  std::uint64_t echoedBytes() const {
    std::lock_guard guard(mutex_);
    return echoedBytes_;
  }

  // Waits until at least `bytes` have come back; false once nothing more has
  // come for the deadline.
  bool waitForEchoes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    for (std::uint64_t seen = echoedBytes_; echoedBytes_ < bytes; seen = echoedBytes_) {
      const bool moved = echoed_.wait_for(lock, std::chrono::duration<double>(kDeadline),
                                          [&] { return echoedBytes_ != seen; });
      if (!moved) return false;
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable echoed_;
  std::uint64_t echoedBytes_ = 0;
};

// Earbuds that take every write at once and send nothing back.
constexpr const char* kQuietEarbudsWorld = R"({"devices": [{"name": "Quillpods", "address": "AC-DE-48-00-11-22",
  "connected": true, "serviceRecords": [{"uuid": "50B71E88-7AA1-43E2-BC5A-1689F436B93C", "channelID": 1}],
  "write": {"completion": "immediate"}}]})";

class RelayBacklogTest : public ::testing::Test {
 protected:
  ~RelayBacklogTest() override {
    if (!worldFile_.empty()) std::remove(worldFile_.c_str());
  }

  // The relay, with `world` as its Bluetooth world file, or its default
  // echoing earbuds without one.
  void launch(const std::string& world = {}) {
    std::vector<std::string> environment = relayEnvironment();
    if (!world.empty()) {
      char name[] = "/tmp/earlink-backlog-world-XXXXXX";
      const int fd = ::mkstemp(name);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, world.data(), world.size()), static_cast<ssize_t>(world.size()));
      ::close(fd);
      worldFile_ = name;
      environment.push_back(fmt::format("{}={}", platform::sim::BluetoothWorldLoader::kWorldVariable, worldFile_));
    }
    relay_.emplace(EARLINK_RELAY, std::string(kSPPBridgeXPCServiceName), environment);
    ASSERT_TRUE(relay_->started());
  }

  // Session 1 of the launched relay connected to its earbuds.
  bool openSession() {
    fd_ = relay_->connect();
    if (fd_ < 0) return false;
    auto verdict = relay_->read(fd_);
    if (!verdict || *verdict != Message::controlWord(platform::xpc::kControlAccepted)) return false;
    return call(service::start, platform::plist::Value::array(), 1) &&
           call(service::connect, platform::plist::Value::array({1}), 2);
  }

  // Sends a call with a reply block and reads until its reply comes.
  bool call(std::string_view selector, platform::plist::Value arguments, std::uint64_t replyId) {
    if (!relay_->sendFrame(fd_, Message::call(std::string(selector), std::move(arguments), replyId))) return false;
    return readUntil([&] { return transcript_.lastReply == replyId; });
  }

  // Reads the relay's messages until `done`; false once the relay has said
  // nothing for the launcher's bound (a long stream takes longer as a whole).
  bool readUntil(const std::function<bool()>& done) {
    while (!done()) {
      auto message = relay_->read(fd_);
      if (!message) return false;
      transcript_.take(*message);
    }
    return true;
  }

  // Writes `bytes` from a thread of its own while this one reads until
  // `done`; `written` is called once they are all written. A failed read
  // ends the connection, so that the writer never waits for ever.
  bool writeWhileReading(const std::function<bool()>& write, const std::function<bool()>& done) {
    std::atomic<bool> writerFailed{false};
    std::thread writer([&] {
      if (!write()) writerFailed = true;
    });
    const bool read = readUntil([&] { return writerFailed || done(); });
    if (!read || writerFailed) ::shutdown(fd_, SHUT_RDWR);
    writer.join();
    return read && !writerFailed;
  }

  // Sends `count` packets of `payload`, never more than `window` ahead of
  // the echoes read meanwhile, and reads until every echo is back and the
  // relay reports nothing pending after the last send.
  bool echoBurst(SendSequence first, std::size_t count, const std::string& payload, std::size_t window) {
    constexpr std::size_t kBatch = 500;
    const std::uint64_t echoedBefore = transcript_.echoedBytes();
    auto write = [&] {
      for (std::size_t sent = 0; sent < count; sent += kBatch) {
        if (sent > window && !transcript_.waitForEchoes(echoedBefore + (sent - window) * payload.size())) return false;
        std::string batch;
        for (std::size_t i = sent; i < std::min(count, sent + kBatch); ++i) batch += sendFrame(first + i, payload);
        if (!relay_->sendBytes(fd_, batch)) return false;
      }
      return true;
    };
    const SendSequence last = first + count - 1;
    const std::uint64_t expected = echoedBefore + count * payload.size();
    return writeWhileReading(write, [&] {
      return transcript_.echoedBytes() == expected && transcript_.lastSendsSeen == last && transcript_.lastPending == 0;
    });
  }

  // The relay's resident memory before and after a burst of `count` echoed
  // sends, its pools having reached their working size in a first burst.
  std::optional<std::pair<std::int64_t, std::int64_t>> residentAround(std::size_t count) {
    const std::string payload(200, 'e');
    constexpr std::size_t kWindow = 2'000;
    if (!echoBurst(1, 5'000, payload, kWindow)) return std::nullopt;
    const auto before = residentKiB(relay_->pid());
    if (!before || !echoBurst(5'001, count, payload, kWindow)) return std::nullopt;
    const auto after = residentKiB(relay_->pid());
    if (!after) return std::nullopt;
    std::printf("relay resident memory: %lld KiB before, %lld KiB after a %zu-send echo burst of %zu bytes each\n",
                static_cast<long long>(*before), static_cast<long long>(*after), count, payload.size());
    return std::pair(*before, *after);
  }

  std::optional<RelayLaunch> relay_;
  std::string worldFile_;
  int fd_ = -1;
  Transcript transcript_;
};

TEST_F(RelayBacklogTest, APingBehindAHundredThousandQueuedSendsIsAnsweredFarInsideThePingDeadline) {
  ASSERT_NO_FATAL_FAILURE(launch(kQuietEarbudsWorld));
  ASSERT_TRUE(openSession());
  constexpr std::size_t kSends = 100'000;
  std::string backlog;
  for (std::size_t i = 1; i <= kSends; ++i) backlog += sendFrame(i, "x");
  const std::string ping = frameBytes(Message::call(std::string(service::ping), platform::plist::Value::array(), 3));

  // The ping goes out once the relay has read all but a socket buffer of the
  // sends written ahead of it in one stream.
  std::atomic<double> pingSentAt{0};
  auto write = [&] {
    if (!relay_->sendBytes(fd_, backlog) || !relay_->sendBytes(fd_, ping)) return false;
    pingSentAt = platform::uptime();
    return true;
  };
  ASSERT_TRUE(writeWhileReading(write, [&] { return transcript_.lastReply == 3u; }));
  const double waited = platform::uptime() - pingSentAt;
  RecordProperty("ping_answer_seconds", std::to_string(waited));
  std::printf("ping answered %.3f s after it was sent behind %zu sends\n", waited, kSends);
  EXPECT_LT(waited, kPingAnswerBound);

  // Every send still goes out after the ping.
  EXPECT_TRUE(readUntil([&] { return transcript_.lastSendsSeen == kSends && transcript_.lastPending == 0; }));
}

TEST_F(RelayBacklogTest, ALongEchoBurstLeavesTheRelaysResidentMemoryFlatOnceDrained) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(openSession());
  const auto resident = residentAround(30'000);
  ASSERT_TRUE(resident);
  RecordProperty("resident_kib_before", std::to_string(resident->first));
  RecordProperty("resident_kib_after", std::to_string(resident->second));
  EXPECT_LT(resident->second - resident->first, kGrowthBoundKiB);
}

// The figure for a hundred thousand sends, run on request:
//   bridge_service_backlog_tests --gtest_also_run_disabled_tests --gtest_filter='*Hundred*Burst*'
TEST_F(RelayBacklogTest, DISABLED_ResidentMemoryAroundAHundredThousandSendEchoBurst) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(openSession());
  const auto resident = residentAround(100'000);
  ASSERT_TRUE(resident);
  EXPECT_LT(resident->second - resident->first, kGrowthBoundKiB);
}

}  // namespace
}  // namespace earlink::bridge
