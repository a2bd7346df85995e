/*
 * Joins two link ends through one Shared block: a mutex, one End record per side, and a single
 * serial queue for every delivery. send() copies the frame and queues its delivery to the other
 * end, or keeps it in that end's `early` list until the end starts. close() marks its own end and
 * queues an end-of-stream for the other, or sets endPending there. On the queue, deliver() feeds
 * the receiving end's decoder and reports each value, or a Malformed close, to the client through
 * its weak pointer, tagged with the generation given to start().
 */
#include "platform/xpc/InProcessLink.h"

#include <deque>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/xpc/FrameDecoder.h"

namespace platform::xpc::detail {

struct InProcessLink::Shared {
  struct End {
    std::weak_ptr<LinkClient> client;
    std::uint64_t generation = 0;
    bool started = false;
    bool closed = false;
    // The other end closed before this one started.
    bool endPending = false;
    std::deque<plist::Bytes> early;
    FrameDecoder decoder;  // used on the delivery queue only
  };
  std::mutex mutex;
  End ends[2];
  std::shared_ptr<Queue> queue = Queue::makeSerial("platform.xpc.in-process-link");
};

std::pair<std::shared_ptr<InProcessLink>, std::shared_ptr<InProcessLink>> InProcessLink::makePair(int firstPid,
                                                                                                   int secondPid) {
  auto shared = std::make_shared<Shared>();
  // Each end reports the pid of the other side, so end 0 gets secondPid and end 1 gets firstPid.
  return {std::make_shared<InProcessLink>(Key(), shared, 0, secondPid),
          std::make_shared<InProcessLink>(Key(), shared, 1, firstPid)};
}

// Dropping an end closes it, so the peer still hears end of stream.
InProcessLink::~InProcessLink() { close(); }

void InProcessLink::start(std::weak_ptr<LinkClient> client, std::uint64_t generation) {
  std::lock_guard lock(shared_->mutex);
  Shared::End& end = shared_->ends[side_];
  // start() takes effect only once, and never on an end that is already closed.
  if (end.started || end.closed) return;
  end.started = true;
  end.client = std::move(client);
  end.generation = generation;
  // These deliveries are queued under the mutex before any later send(), which now sees started
  // set, so the order of frames holds.
  for (auto& frame : end.early) {
    shared_->queue->async([shared = shared_, to = side_, frame = std::move(frame)] { deliver(shared, to, frame); });
  }
  end.early.clear();
  // Queued after the early frames, so the peer's last frames arrive before the end.
  if (end.endPending) shared_->queue->async([shared = shared_, to = side_] { deliverEnd(shared, to); });
}

void InProcessLink::send(std::span<const std::uint8_t> bytes) {
  // The copy is made before locking, so the caller's buffer need not outlive the call.
  plist::Bytes frame(bytes.begin(), bytes.end());
  std::lock_guard lock(shared_->mutex);
  const int to = 1 - side_;
  // A frame sent when either end is closed is dropped without a report.
  if (shared_->ends[side_].closed || shared_->ends[to].closed) return;
  if (!shared_->ends[to].started) {
    shared_->ends[to].early.push_back(std::move(frame));
    return;
  }
  shared_->queue->async([shared = shared_, to, frame = std::move(frame)] { deliver(shared, to, frame); });
}

void InProcessLink::close() {
  std::lock_guard lock(shared_->mutex);
  Shared::End& end = shared_->ends[side_];
  if (end.closed) return;
  end.closed = true;
  const int to = 1 - side_;
  // The other end is already closed, so nobody is left to tell.
  if (shared_->ends[to].closed) return;
  if (!shared_->ends[to].started) {
    shared_->ends[to].endPending = true;
    return;
  }
  shared_->queue->async([shared = shared_, to] { deliverEnd(shared, to); });
}

void InProcessLink::deliver(const std::shared_ptr<Shared>& shared, int to, plist::Bytes frame) {
  std::shared_ptr<LinkClient> client;
  std::uint64_t generation;
  // The reference is taken outside the lock; the decoder is touched only on the queue.
  Shared::End& end = shared->ends[to];
  {
    std::lock_guard lock(shared->mutex);
    if (end.closed) return;
    client = end.client.lock();
    generation = end.generation;
  }
  // With the client gone, the frame is dropped and the decoder is not fed.
  if (!client) return;
  end.decoder.append(frame);
  plist::Value value;
  // Drains every complete frame now buffered; a partial one waits for the next delivery.
  for (;;) {
    auto status = end.decoder.next(value);
    if (status == FrameDecoder::Status::NeedMore) return;
    if (status == FrameDecoder::Status::Malformed) {
      {
        std::lock_guard lock(shared->mutex);
        // Marking the end closed makes later queued deliveries and the end-of-stream return early,
        // so the client hears of the close once.
        end.closed = true;
      }
      // Called outside the lock, so the client may call send() or close() without taking the same
      // mutex twice.
      client->linkDidClose(generation, LinkClient::CloseReason::Malformed);
      return;
    }
    client->linkDidReceive(generation, std::move(value));
  }
}

void InProcessLink::deliverEnd(const std::shared_ptr<Shared>& shared, int to) {
  std::shared_ptr<LinkClient> client;
  std::uint64_t generation;
  {
    std::lock_guard lock(shared->mutex);
    Shared::End& end = shared->ends[to];
    // An end already closed, by itself or after a malformed frame, gets no end-of-stream report.
    if (end.closed) return;
    end.closed = true;
    client = end.client.lock();
    generation = end.generation;
  }
  if (client) client->linkDidClose(generation, LinkClient::CloseReason::EndOfStream);
}

}  // namespace platform::xpc::detail
