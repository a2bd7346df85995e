#include "tests/bridge_service/process/RelayBacklog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bridge_protocol/SPPBridgeXPCInterfaces.h"
#include "platform/bluetooth/sim/BluetoothWorldLoader.h"
#include "platform/foundation/Clock.h"
#include "platform/xpc/Arguments.h"
#include "platform/xpc/FrameDecoder.h"

namespace earlink::bridge::testing {

namespace {

using platform::xpc::Message;
namespace service = SPPBridgeXPCServiceSelector;
namespace client = SPPBridgeXPCClientSelector;

std::string frameBytes(const Message& message) {
  auto frame = platform::xpc::encodeFrame(message.toValue());
  return frame ? std::string(frame->begin(), frame->end()) : std::string();
}

// The relay's resident set in KiB, from the kernel's own accounting.
std::optional<std::int64_t> residentKiB(int pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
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
  return {fmt::format("ASAN_OPTIONS={}{}quarantine_size_mb=0", inherited ? inherited : "", inherited ? ":" : "")};
}

}  // namespace

RelayBacklog::~RelayBacklog() {
  relay_.reset();
  if (!worldFile_.empty()) std::remove(worldFile_.c_str());
}

bool RelayBacklog::launchAndOpenSession(const std::string& executable, std::string_view world) {
  std::vector<std::string> environment = relayEnvironment();
  if (!world.empty()) {
    char name[] = "/tmp/earlink-backlog-world-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return false;
    worldFile_ = name;
    const bool written = ::write(fd, world.data(), world.size()) == static_cast<ssize_t>(world.size());
    ::close(fd);
    if (!written) return false;
    environment.push_back(fmt::format("{}={}", platform::sim::BluetoothWorldLoader::kWorldVariable, worldFile_));
  }
  relay_.emplace(executable, std::string(kSPPBridgeXPCServiceName), environment);
  if (!relay_->started()) return false;
  fd_ = relay_->connect();
  if (fd_ < 0) return false;
  auto verdict = relay_->read(fd_);
  if (!verdict || *verdict != Message::controlWord(platform::xpc::kControlAccepted)) return false;
  return call(service::start, platform::plist::Value::array(), 1) &&
         call(service::connect, platform::plist::Value::array({1}), 2);
}

std::optional<double> RelayBacklog::pingBehind(std::size_t sends) {
  std::string backlog;
  for (std::size_t i = 1; i <= sends; ++i) backlog += sendFrame(i, "x");
  constexpr std::uint64_t kPingReply = 3;
  const std::string ping = frameBytes(Message::call(std::string(service::ping), platform::plist::Value::array(),
                                                    kPingReply));
  // The ping goes out once the relay has read all but a socket buffer of the
  // sends written ahead of it.
  std::atomic<double> pingSentAt{0};
  auto write = [&] {
    if (!relay_->sendBytes(fd_, backlog) || !relay_->sendBytes(fd_, ping)) return false;
    pingSentAt = platform::uptime();
    return true;
  };
  if (!writeWhileReading(write, [&] { return lastReply_ == kPingReply; }, [] { return false; })) {
    return std::nullopt;
  }
  return platform::uptime() - pingSentAt;
}

bool RelayBacklog::drainedThrough(SendSequence last) {
  return readUntil([&] { return lastSendsSeen_ == last && lastPending_ == 0; });
}

bool RelayBacklog::echoBurst(SendSequence first, std::size_t count, std::size_t payloadSize, std::size_t window) {
  // Written in batches of up to half the window, each once the echoes
  // leave room for all of it.
  const std::size_t batchSize = std::clamp<std::size_t>(window / 2, 1, 500);
  const std::uint64_t echoedBefore = echoedBytes();
  expected_ = {first, count, payloadSize};
  checkedBytes_ = 0;
  auto write = [&] {
    for (std::size_t sent = 0; sent < count; sent += batchSize) {
      const std::size_t end = std::min(count, sent + batchSize);
      if (end > window && !waitForEchoes(echoedBefore + (end - window) * payloadSize)) return false;
      std::string batch;
      for (std::size_t i = sent; i < end; ++i) batch += sendFrame(first + i, payloadFor(first + i, payloadSize));
      if (!relay_->sendBytes(fd_, batch)) return false;
    }
    return true;
  };
  const SendSequence last = first + count - 1;
  const std::uint64_t whole = static_cast<std::uint64_t>(count) * payloadSize;
  return writeWhileReading(
      write, [&] { return checkedBytes_ == whole && lastSendsSeen_ == last && lastPending_ == 0; },
      [&] { return !echoesMatch_; });
}

std::optional<RelayBacklog::Resident> RelayBacklog::residentAround(std::size_t warmup, std::size_t count,
                                                                    std::size_t payloadSize) {
  // The same bytes in flight whatever the payload: about 400 KB of sends
  // ahead of their echoes.
  const std::size_t window = std::max<std::size_t>(1, 400'000 / std::max<std::size_t>(1, payloadSize));
  if (!echoBurst(1, warmup, payloadSize, window)) return std::nullopt;
  const auto before = residentKiB(relay_->pid());
  if (!before || !echoBurst(warmup + 1, count, payloadSize, window)) return std::nullopt;
  const auto after = residentKiB(relay_->pid());
  if (!after) return std::nullopt;
  return Resident{*before, *after};
}

// The send's number in eight digits, over and over: a send echoed twice,
// lost, cut short or out of order shows in the echoed stream.
std::string RelayBacklog::payloadFor(SendSequence sequence, std::size_t size) {
  const std::string digits = fmt::format("{:08}", sequence);
  std::string payload;
  payload.reserve(size);
  while (payload.size() < size) payload.append(digits, 0, std::min(digits.size(), size - payload.size()));
  return payload;
}

std::string RelayBacklog::sendFrame(SendSequence sequence, std::string_view payload) {
  return frameBytes(Message::call(
      std::string(service::send),
      platform::plist::Value::array({platform::plist::data(payload), sequence})));
}

// Sends a call with a reply block and reads until its reply comes.
bool RelayBacklog::call(std::string_view selector, platform::plist::Value arguments, std::uint64_t replyId) {
  if (!relay_->sendFrame(fd_, Message::call(std::string(selector), std::move(arguments), replyId))) return false;
  return readUntil([&] { return lastReply_ == replyId; });
}

// Reads the relay's messages until `done`; false once the relay has said
// nothing for the launcher's bound (a long stream takes longer as a whole).
bool RelayBacklog::readUntil(const std::function<bool()>& done) {
  while (!done()) {
    auto message = relay_->read(fd_);
    if (!message) return false;
    take(*message);
  }
  return true;
}

// Writes from a thread of its own while this one reads until `done`, or
// until `failed`. A reading that ends early stops the writer and ends the
// connection, so that the writer never waits for ever, neither for echoes
// nor for room in the socket.
bool RelayBacklog::writeWhileReading(const std::function<bool()>& write, const std::function<bool()>& done,
                                     const std::function<bool()>& failed) {
  {
    std::lock_guard guard(mutex_);
    stopWriting_ = false;
  }
  std::atomic<bool> writerFailed{false};
  std::thread writer([&] {
    if (!write()) writerFailed = true;
  });
  const bool read = readUntil([&] { return writerFailed || failed() || done(); });
  const bool ok = read && !writerFailed && !failed();
  if (!ok) {
    {
      std::lock_guard guard(mutex_);
      stopWriting_ = true;
    }
    echoed_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
  }
  writer.join();
  return ok;
}

void RelayBacklog::take(const Message& message) {
  if (message.kind == Message::Kind::Reply) {
    lastReply_ = message.replyId;
    return;
  }
  if (message.kind != Message::Kind::Call) return;
  const platform::xpc::Arguments arguments(message.arguments);
  if (message.selector == client::didReceiveData) {
    const platform::plist::Bytes data = arguments.data(0);
    checkEcho(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    {
      std::lock_guard guard(mutex_);
      echoedBytes_ += data.size();
    }
    echoed_.notify_all();
  } else if (message.selector == client::pendingTxCountChanged) {
    lastPending_ = arguments.int64(0);
    lastSendsSeen_ = arguments.uint64(1);
  }
}

// Holds echoed bytes against the current burst's payloads, back to back.
void RelayBacklog::checkEcho(std::string_view bytes) {
  const std::uint64_t whole = static_cast<std::uint64_t>(expected_.count) * expected_.payloadSize;
  while (!bytes.empty() && echoesMatch_) {
    if (checkedBytes_ >= whole) {
      echoesMatch_ = false;
      break;
    }
    const std::uint64_t index = checkedBytes_ / expected_.payloadSize;
    const std::size_t offset = static_cast<std::size_t>(checkedBytes_ % expected_.payloadSize);
    const std::string payload = payloadFor(expected_.first + index, expected_.payloadSize);
    const std::size_t take = std::min(bytes.size(), payload.size() - offset);
    echoesMatch_ = bytes.substr(0, take) == std::string_view(payload).substr(offset, take);
    checkedBytes_ += take;
    bytes.remove_prefix(take);
  }
}

std::uint64_t RelayBacklog::echoedBytes() const {
  std::lock_guard guard(mutex_);
  return echoedBytes_;
}

bool RelayBacklog::waitForEchoes(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  for (std::uint64_t seen = echoedBytes_; echoedBytes_ < bytes && !stopWriting_; seen = echoedBytes_) {
    const bool moved = echoed_.wait_for(lock, std::chrono::duration<double>(RelayLaunch::kBound),
                                        [&] { return echoedBytes_ != seen || stopWriting_; });
    if (!moved) return false;
  }
  return !stopWriting_;
}

}  // namespace earlink::bridge::testing
