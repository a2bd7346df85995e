#pragma once

#include <memory>
#include <utility>

#include "platform/xpc/Link.h"

namespace platform::xpc::detail {

// Two connected link ends inside one process. Frames are encoded and decoded
// exactly as on a socket and delivered through one platform serial queue, so
// virtual time sees every delivery and order per direction holds.
class InProcessLink final : public Link {
 public:
  // Construction stays with the class's own factory; the key lets it use make_shared.
  class Key {
    Key() = default;
    friend class InProcessLink;
  };

  // {first end, second end}; each end reports the other side's pid.
  static std::pair<std::shared_ptr<InProcessLink>, std::shared_ptr<InProcessLink>> makePair(int firstPid,
                                                                                            int secondPid);
  ~InProcessLink() override;

  void start(std::weak_ptr<LinkClient> client, std::uint64_t generation) override;
  void send(std::span<const std::uint8_t> frame) override;
  void close() override;
  int peerProcessIdentifier() const override { return peerPid_; }

 private:
  struct Shared;

 public:
  InProcessLink(Key, std::shared_ptr<Shared> shared, int side, int peerPid)
      : shared_(std::move(shared)), side_(side), peerPid_(peerPid) {}

 private:
  static void deliver(const std::shared_ptr<Shared>& shared, int to, plist::Bytes frame);
  static void deliverEnd(const std::shared_ptr<Shared>& shared, int to);

  std::shared_ptr<Shared> shared_;
  int side_;
  int peerPid_;
};

}  // namespace platform::xpc::detail
