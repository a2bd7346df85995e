#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_protocol/SPPBridgeXPC.h"
#include "platform/foundation/Plist.h"
#include "platform/xpc/Message.h"
#include "tests/bridge_service/process/RelayLaunch.h"

namespace earlink::bridge::testing {

// Drives one launched relay with long runs of sends over a raw connection,
// playing its client: a ping written behind a backlog of sends, and echo
// bursts with the relay's resident memory around them. The tests run it at a
// size a sanitized build gets through in seconds; the backlog benchmark runs
// it at full size and reports the figures. Everything runs on the real
// clock; every wait is for an event, bounded by the launcher's bound of
// silence, never by how long a whole stream takes.
class RelayBacklog {
 public:
  // Earbuds that take every write at once and send nothing back.
  static constexpr std::string_view kQuietEarbudsWorld =
      R"({"devices": [{"name": "Quillpods", "address": "AC-DE-48-00-11-22",
  "connected": true, "serviceRecords": [{"uuid": "50B71E88-7AA1-43E2-BC5A-1689F436B93C", "channelID": 1}],
  "write": {"completion": "immediate"}}]})";

  // The relay's resident memory around an echo burst, in KiB.
  struct Resident {
    std::int64_t beforeKiB = 0;
    std::int64_t afterKiB = 0;
  };

  RelayBacklog() = default;
  ~RelayBacklog();
  RelayBacklog(const RelayBacklog&) = delete;
  RelayBacklog& operator=(const RelayBacklog&) = delete;

  // Starts the relay at `executable` with `world` as its Bluetooth world
  // file, or with its default echoing earbuds when `world` is empty, and
  // opens session 1 with the earbuds connected.
  bool launchAndOpenSession(const std::string& executable, std::string_view world = {});

  // Writes `sends` one-byte sends and then a ping in one stream, from a
  // thread of its own, and reads until the ping's reply: the seconds from
  // the ping's last byte leaving to its reply, or nullopt when no reply came.
  std::optional<double> pingBehind(std::size_t sends);

  // Reads until the relay reports nothing pending after send `last`.
  bool drainedThrough(SendSequence last);

  // The relay's resident memory before and after an echo burst of `count`
  // sends, after a first burst of `warmup` sends has brought its pools to
  // their working size. nullopt when a burst failed.
  std::optional<Resident> residentAround(std::size_t warmup, std::size_t count, std::size_t payloadSize);

 private:
  // The echoes a burst expects: its sends' payloads, back to back.
  struct ExpectedEchoes {
    SendSequence first = 0;
    std::size_t count = 0;
    std::size_t payloadSize = 0;
  };

  static std::string payloadFor(SendSequence sequence, std::size_t size);
  static std::string sendFrame(SendSequence sequence, std::string_view payload);

  // Sends `count` packets of `payloadSize` bytes numbered from `first`, each
  // payload naming its number, never more than `window` sends ahead of the
  // echoes read meanwhile, and reads until every echo is back and the relay
  // reports nothing pending after the last. True when every send came back
  // exactly once, in order and whole.
  bool echoBurst(SendSequence first, std::size_t count, std::size_t payloadSize, std::size_t window);

  bool call(std::string_view selector, platform::plist::Value arguments, std::uint64_t replyId);
  bool readUntil(const std::function<bool()>& done);
  bool writeWhileReading(const std::function<bool()>& write, const std::function<bool()>& done,
                         const std::function<bool()>& failed);
  void take(const platform::xpc::Message& message);
  void checkEcho(std::string_view bytes);
  std::uint64_t echoedBytes() const;
  // Waits until at least `bytes` have come back; false once nothing more has
  // come for the launcher's bound, or once the reading has stopped.
  bool waitForEchoes(std::uint64_t bytes);

  std::optional<RelayLaunch> relay_;
  std::string worldFile_;
  int fd_ = -1;

  // What the relay has said so far, as far as a backlog cares; read on the
  // calling thread, the echo count also waited for by a writer thread.
  std::int64_t lastPending_ = -1;
  SendSequence lastSendsSeen_ = 0;
  std::optional<std::uint64_t> lastReply_;
  ExpectedEchoes expected_;
  std::uint64_t checkedBytes_ = 0;
  bool echoesMatch_ = true;
  mutable std::mutex mutex_;
  std::condition_variable echoed_;
  std::uint64_t echoedBytes_ = 0;
  bool stopWriting_ = false;
};

}  // namespace earlink::bridge::testing
