#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/bluetooth/RFCOMMChannel.h"
#include "platform/runtime/Object.h"

namespace earlink::bridge {

// The delegate of one RFCOMM open. The stack reports the open's result here,
// tagged with the generation and open number the open was made for, so a
// late or repeated result can be told from the current one; every other
// channel callback is forwarded, through the object runtime, to the target
// (the bridge), held weakly. Attached to its channel so that it lives as
// long as the channel does; the stack itself holds delegates weakly.
class RFCOMMOpenDelegate final : public platform::runtime::Object,
                                 public platform::bluetooth::RFCOMMChannelDelegate {
 public:
  using Completion =
      std::function<void(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel, std::int32_t status)>;

  // The selectors the stack sends a channel delegate.
  static constexpr std::string_view kOpenCompleteSelector = "rfcommChannelOpenComplete:status:";
  static constexpr std::string_view kDataSelector = "rfcommChannelData:data:length:";
  static constexpr std::string_view kClosedSelector = "rfcommChannelClosed:";
  static constexpr std::string_view kWriteCompleteSelector = "rfcommChannelWriteComplete:refcon:status:";

  static std::shared_ptr<RFCOMMOpenDelegate> make(std::uint64_t generation, std::uint64_t open,
                                                  std::weak_ptr<platform::runtime::Object> target,
                                                  Completion completion);

  std::uint64_t generation() const { return generation_; }
  std::uint64_t open() const { return open_; }
  // Whether an open result has arrived.
  bool hasCompletion() const;

  // Attaches this delegate to the channel for the channel's life; nothing
  // for a null channel.
  void retainOn(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel);
  // The delegate attached to the channel, or null.
  static std::shared_ptr<RFCOMMOpenDelegate> origin(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel);

  // Logs the result, marks it received, hands it to the completion. Every
  // call counts, a repeated one too.
  void rfcommChannelOpenComplete(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel,
                                 platform::bluetooth::IOReturn status) override;
  // Forwarded to the target when it still exists and answers the selector.
  void rfcommChannelData(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel, const void* data,
                         std::size_t length) override;
  void rfcommChannelClosed(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel) override;
  void rfcommChannelWriteComplete(const std::shared_ptr<platform::bluetooth::RFCOMMChannel>& channel, void* refcon,
                                  platform::bluetooth::IOReturn status) override;

  bool respondsToSelector(std::string_view selector) const override;
  platform::runtime::Id forwardingTargetForSelector(std::string_view selector) const override;

  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class RFCOMMOpenDelegate;
  };
  RFCOMMOpenDelegate(Key, std::uint64_t generation, std::uint64_t open,
                     std::weak_ptr<platform::runtime::Object> target, Completion completion);

 private:
  const std::uint64_t generation_;
  const std::uint64_t open_;
  const std::weak_ptr<platform::runtime::Object> target_;
  const Completion completion_;
  mutable std::mutex receiptLock_;
  bool received_ = false;
};

}  // namespace earlink::bridge
