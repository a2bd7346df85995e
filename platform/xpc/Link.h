#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/foundation/Plist.h"

// The transport under a connection: one ordered, two-way stream of frames to
// one peer. Implemented over a Unix domain socket between processes and over
// a pair of in-memory endpoints within one process.
namespace platform::xpc::detail {

class LinkClient {
 public:
  enum class CloseReason {
    // The peer closed its end or went away.
    EndOfStream,
    // The peer sent a malformed or oversized frame; nothing after it is read.
    Malformed,
  };

  virtual ~LinkClient() = default;
  // Called in the order the peer sent, from the link's own thread; must not
  // block and must not call back into the link synchronously.
  virtual void linkDidReceive(std::uint64_t generation, plist::Value message) = 0;
  // Called once, after every message that arrived before the end.
  virtual void linkDidClose(std::uint64_t generation, CloseReason reason) = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  // Starts reading; every callback carries `generation`.
  virtual void start(std::weak_ptr<LinkClient> client, std::uint64_t generation) = 0;
  // Sends one encoded frame, or queues what cannot go at once; never blocks,
  // may be called with locks held. The frame is not kept.
  virtual void send(std::span<const std::uint8_t> frame) = 0;
  // Writes what is queued (best effort), then closes. Idempotent; no client
  // callback follows.
  virtual void close() = 0;
  // The peer process, 0 when unknown.
  virtual int peerProcessIdentifier() const = 0;
  // Whether the link joins real processes: its callbacks (and the launcher's
  // hand-over) come on plain threads on the real clock. Such a thread may run
  // a queue's work itself when that queue is idle (Queue::runHereIfIdle),
  // saving a thread hop; a thread that virtual time cannot see must not.
  virtual bool isBetweenProcesses() const { return false; }
};

}  // namespace platform::xpc::detail
