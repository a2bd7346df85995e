/*
 * Defines a runtime class that acts as an RFCOMM channel delegate for one open attempt. It handles
 * the open-complete message itself, records that it arrived and passes it to the completion. Any
 * other delegate message that the weakly held target answers is forwarded to that target. retainOn
 * stores the delegate on its channel under a private key so the channel keeps it alive, and origin
 * reads it back to find which generation and open a channel came from.
 */
#include "bridge_service/rfcomm_io/RFCOMMOpenDelegate.h"

#include <string>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
using platform::bluetooth::IOReturn;
using platform::bluetooth::RFCOMMChannel;

namespace {

// Its address is the key under which a delegate rides on its channel.
constexpr char kAssociationKey = 0;

const platform::OSLog& rfcommLog() {
  // Heap-allocated and never freed, so the log is not destroyed during static destruction.
  static const auto* const log = new platform::OSLog("co.orvane.hearable.spp-bridge", "RFCOMM");
  return *log;
}

}  // namespace

const std::shared_ptr<rt::Class>& RFCOMMOpenDelegate::runtimeClass() {
  // Only the open-complete message has a method; its encoding is void return, receiver, selector,
  // an object and an int, matching the channel and status.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "RFCOMMOpenDelegate",
      .superclass = rt::rootClass(),
      .protocols = {"IOBluetoothRFCOMMChannelDelegate"},
      .methods = {{std::string(kOpenCompleteSelector),
                   rt::implementationWithBlock([](RFCOMMOpenDelegate& self, std::shared_ptr<RFCOMMChannel> channel,
                                                  IOReturn status) { self.rfcommChannelOpenComplete(channel, status); }),
                   "v@:@i"}},
      // Only the designated initialiser makes one.
      .init = {},
  });
  return cls;
}

std::shared_ptr<RFCOMMOpenDelegate> RFCOMMOpenDelegate::make(std::uint64_t generation, std::uint64_t open,
                                                             std::weak_ptr<rt::Object> target, Completion completion) {
  return std::make_shared<RFCOMMOpenDelegate>(Key(), generation, open, std::move(target), std::move(completion));
}

RFCOMMOpenDelegate::RFCOMMOpenDelegate(Key, std::uint64_t generation, std::uint64_t open,
                                       std::weak_ptr<rt::Object> target, Completion completion)
    : Object(runtimeClass()),
      generation_(generation),
      open_(open),
      target_(std::move(target)),
      completion_(std::move(completion)) {}

bool RFCOMMOpenDelegate::hasCompletion() const {
  // The lock orders this read with the write in rfcommChannelOpenComplete.
  std::lock_guard guard(receiptLock_);
  return received_;
}

void RFCOMMOpenDelegate::retainOn(const std::shared_ptr<RFCOMMChannel>& channel) {
  if (!channel) return;
  // From here the channel holds the delegate strongly, so the delegate lives as long as its
  // channel.
  channel->setAssociatedObject(&kAssociationKey, std::static_pointer_cast<RFCOMMOpenDelegate>(shared_from_this()));
}

std::shared_ptr<RFCOMMOpenDelegate> RFCOMMOpenDelegate::origin(const std::shared_ptr<RFCOMMChannel>& channel) {
  // A channel with nothing stored under the key yields null.
  if (!channel) return nullptr;
  // Only this class stores under the key.
  return std::static_pointer_cast<RFCOMMOpenDelegate>(channel->associatedObject(&kAssociationKey));
}

void RFCOMMOpenDelegate::rfcommChannelOpenComplete(const std::shared_ptr<RFCOMMChannel>& channel, IOReturn status) {
  rfcommLog().log(platform::LogLevel::Default, "open-completion entry generation={} open={} channel={} status={}",
                  generation_, open_, channel ? channel->description() : std::string("nil"), status);
  {
    std::lock_guard guard(receiptLock_);
    // received_ is set before the completion runs, so a completion that asks hasCompletion already
    // sees true; without a completion the arrival is still logged and recorded.
    received_ = true;
  }
  if (completion_) completion_(channel, status);
}

// The three forwarded callbacks go out as messages to this object, which has
// no method for them, so the runtime hands them to the forwarding target.
void RFCOMMOpenDelegate::rfcommChannelData(const std::shared_ptr<RFCOMMChannel>& channel, const void* data,
                                           std::size_t length) {
  rt::send<void>(*this, kDataSelector, channel, data, length);
}

void RFCOMMOpenDelegate::rfcommChannelClosed(const std::shared_ptr<RFCOMMChannel>& channel) {
  rt::send<void>(*this, kClosedSelector, channel);
}

void RFCOMMOpenDelegate::rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>& channel, void* refcon,
                                                    IOReturn status) {
  rt::send<void>(*this, kWriteCompleteSelector, channel, refcon, status);
}

bool RFCOMMOpenDelegate::respondsToSelector(std::string_view selector) const {
  // Also claims every selector the target answers, so callers that ask before sending route the
  // forwarded callbacks here; once the target is freed, only this class's own methods count.
  if (Object::respondsToSelector(selector)) return true;
  auto target = target_.lock();
  return target && rt::respondsToSelector(*target, selector);
}

rt::Id RFCOMMOpenDelegate::forwardingTargetForSelector(std::string_view selector) const {
  auto target = target_.lock();
  // Falls back to the base when the target is gone or does not answer the selector.
  if (target && rt::respondsToSelector(*target, selector)) return target;
  return Object::forwardingTargetForSelector(selector);
}

}  // namespace earlink::bridge
