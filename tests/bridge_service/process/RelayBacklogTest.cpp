// The relay under a long stream of sends, between real processes on the real
// clock: a ping queued behind a hundred thousand sends is answered far inside
// the client's ping deadline, and a long echo burst leaves the relay's
// resident memory where it was once the burst has drained. Every wait is for
// an event, with a generous deadline.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
// care.
struct Transcript {
  std::atomic<std::uint64_t> echoedBytes{0};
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
      echoedBytes += arguments.data(0).size();
    } else if (message.selector == client::pendingTxCountChanged) {
      lastPending = arguments.int64(0);
      lastSendsSeen = arguments.uint64(1);
    }
  }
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
      environment.push_back(std::string(platform::sim::BluetoothWorldLoader::kWorldVariable) + "=" + worldFile_);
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

  // Reads the relay's messages until `done`, for at most the deadline.
  bool readUntil(const std::function<bool()>& done) {
    const double deadline = platform::uptime() + kDeadline;
    while (!done()) {
      if (platform::uptime() >= deadline) return false;
      auto message = relay_->read(fd_);
      if (!message) return false;
      transcript_.take(*message);
    }
    return true;
  }

  // Sends `count` packets of `payload` from a writer thread, never more than
  // `window` ahead of the echoes read here, and reads until every echo is
  // back and the relay reports nothing pending after the last send.
  bool echoBurst(SendSequence first, std::size_t count, const std::string& payload, std::size_t window) {
    constexpr std::size_t kBatch = 500;
    const std::uint64_t echoedBefore = transcript_.echoedBytes;
    std::atomic<bool> writerFailed{false};
    std::thread writer([&] {
      const double deadline = platform::uptime() + kDeadline;
      for (std::size_t sent = 0; sent < count && !writerFailed; sent += kBatch) {
        while (sent > window && (transcript_.echoedBytes - echoedBefore) / payload.size() < sent - window) {
          if (platform::uptime() >= deadline) {
            writerFailed = true;
            return;
          }
          std::this_thread::yield();
        }
        std::string batch;
        for (std::size_t i = sent; i < std::min(count, sent + kBatch); ++i) {
          batch += sendFrame(first + i, payload);
        }
        if (!relay_->sendBytes(fd_, batch)) writerFailed = true;
      }
    });
    const SendSequence last = first + count - 1;
    const std::uint64_t expected = echoedBefore + count * payload.size();
    const bool drained = readUntil([&] {
      return writerFailed || (transcript_.echoedBytes == expected && transcript_.lastSendsSeen == last &&
                              transcript_.lastPending == 0);
    });
    writer.join();
    return drained && !writerFailed;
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

  // The ping leaves once the relay has taken all but a socket buffer of the
  // sends ahead of it; the sends were written as one stream, far faster than
  // the earbuds take them, so they wait in the relay's queue.
  std::atomic<double> pingSentAt{0};
  std::thread writer([&] {
    if (relay_->sendBytes(fd_, backlog) && relay_->sendBytes(fd_, ping)) pingSentAt = platform::uptime();
  });
  const bool answered = readUntil([&] { return transcript_.lastReply == 3u; });
  const double answeredAt = platform::uptime();
  writer.join();
  ASSERT_TRUE(answered);
  ASSERT_GT(pingSentAt.load(), 0);
  const double waited = answeredAt - pingSentAt;
  RecordProperty("ping_answer_seconds", std::to_string(waited));
  std::printf("ping answered %.3f s after it was sent behind %zu sends\n", waited, kSends);
  EXPECT_LT(waited, kPingAnswerBound);

  // Every send still goes out after the ping.
  EXPECT_TRUE(readUntil([&] { return transcript_.lastSendsSeen == kSends && transcript_.lastPending == 0; }));
}

TEST_F(RelayBacklogTest, ALongEchoBurstLeavesTheRelaysResidentMemoryFlatOnceDrained) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(openSession());
  const std::string payload(200, 'e');
  constexpr std::size_t kWindow = 2'000;
  // The relay's pools reach their working size first.
  ASSERT_TRUE(echoBurst(1, 20'000, payload, kWindow));
  const auto before = residentKiB(relay_->pid());
  ASSERT_TRUE(before);

  constexpr std::size_t kBurst = 100'000;
  ASSERT_TRUE(echoBurst(20'001, kBurst, payload, kWindow));
  const auto after = residentKiB(relay_->pid());
  ASSERT_TRUE(after);
  RecordProperty("resident_kib_before", std::to_string(*before));
  RecordProperty("resident_kib_after", std::to_string(*after));
  std::printf("relay resident memory: %lld KiB before, %lld KiB after a %zu-send echo burst of %zu bytes each\n",
              static_cast<long long>(*before), static_cast<long long>(*after), kBurst, payload.size());
  EXPECT_LT(*after - *before, kGrowthBoundKiB);
}

}  // namespace
}  // namespace earlink::bridge
