/*
 * Pages a chosen device's baseband link before the RFCOMM connect, and closes paged links that
 * nobody needs any more. pageBaseband stores the connect completion and starts an open. The open's
 * answer comes back through BasebandOpenDelegate or through a fallback timer. Both paths land in
 * basebandOpenFinished, which ignores any openID that cancelBasebandOpen has since replaced. A
 * link that comes up waits settleDelay in settleFinished, then hands the same completion to
 * performConnect. These steps share basebandOpenID_, isPagingBaseband_, basebandOpenTimer_,
 * settlingPagedDevice_ and connectCompletion_.
 */
#include "bridge_service/MacSPPBridge.h"

#include <algorithm>
#include <utility>

#include "bridge_service/MacSPPBridgeSupport.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace earlink::bridge {

namespace rt = platform::runtime;
namespace bt = platform::bluetooth;
using bt::IOReturn;
using namespace bridge_internal;

// The page's completion object. The stack holds it weakly, so the bridge
// keeps it until the stack answers.
class MacSPPBridge::BasebandOpenDelegate final : public rt::Object, public bt::DeviceConnectionDelegate {
 public:
  using OnComplete = std::function<void(IOReturn status)>;

  // Registered once through the function-local static; the runtime selector
  // "connectionComplete:status:" is routed to the C++ override below.
  static const std::shared_ptr<rt::Class>& runtimeClass() {
    static const std::shared_ptr<rt::Class> cls = rt::registerClass({
        .name = "BasebandOpenDelegate",
        .superclass = rt::rootClass(),
        .methods = {{"connectionComplete:status:",
                     rt::implementationWithBlock(
                         [](BasebandOpenDelegate& self, std::shared_ptr<bt::Device> device, IOReturn status) {
                           self.connectionComplete(device, status);
                         }),
                     "v@:@i"}},
        .init = {},
    });
    return cls;
  }

  explicit BasebandOpenDelegate(OnComplete onComplete)
      : Object(runtimeClass()), onComplete_(std::move(onComplete)) {}

  // The device argument is ignored because the callback closure already captured the paged device.
  void connectionComplete(const std::shared_ptr<bt::Device>&, IOReturn status) override { onComplete_(status); }

 private:
  const OnComplete onComplete_;
};

// --- paging ------------------------------------------------------------------------------------

MacSPPBridge::DevicePtr MacSPPBridge::pagingTarget(const std::vector<DevicePtr>& devices,
                                                   const std::optional<std::string>& lastDeviceAddress) const {
  // Kept index-parallel to devices; a device with no address gets "" so positions still line up.
  std::vector<std::string> addresses;
  for (auto& device : devices) addresses.push_back(device->addressString().value_or(""));
  auto listed = [&](const std::optional<std::string>& address) {
    return address && std::find(addresses.begin(), addresses.end(), *address) != addresses.end();
  };
  std::optional<std::string> chosen;
  // Priority: the bridge's last connected address, then the caller's, then the sole device. For
  // example, two devices with neither address listed choose nothing and return nullptr.
  if (listed(lastConnectedDeviceAddress_)) {
    chosen = lastConnectedDeviceAddress_;
  } else if (listed(lastDeviceAddress)) {
    chosen = lastDeviceAddress;
  } else if (addresses.size() == 1) {
    chosen = addresses.front();
  }
  if (!chosen) return nullptr;
  // With duplicate addresses, the first matching device wins.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (addresses[i] == *chosen) return devices[i];
  }
  return nullptr;
}

void MacSPPBridge::pageBaseband(const DevicePtr& device, SessionGeneration generation,
                                SPPBridgeConnectCompletion completion) {
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): opening baseband to {} ({})", nameOrUnknown(*device),
                  addressOrUnknown(*device));
  // Bumping the ID here makes any earlier delegate answer or timer fail the openID check in
  // basebandOpenFinished. It also closes a link that was still settling.
  cancelBasebandOpen();
  // Read after the bump so this open owns the new ID.
  const std::uint64_t openID = basebandOpenID_;
  // Held in a member so tearDown or a later step can take it, and it runs at most once.
  connectCompletion_ = std::move(completion);
  std::weak_ptr<MacSPPBridge> weak = weakSelf();
  // Weak capture so a late answer from the stack cannot keep a destroyed bridge alive.
  auto delegate = std::make_shared<BasebandOpenDelegate>([weak, device, openID, generation](IOReturn status) {
    // Always handed over, never run inline, whatever thread the stack uses.
    if (auto self = weak.lock()) {
      self->performOnIO([device, openID, generation, status](MacSPPBridge& bridge) {
        bridge.pageDelegates_.erase(openID);
        bridge.basebandOpenFinished(device, status, openID, generation);
      });
    }
  });
  // The entry is removed when the answer arrives or the open fails to start.
  pageDelegates_[openID] = delegate;
  isPagingBaseband_ = true;
  // A non-zero rc means no callback will come, so the open is finished at once with that rc.
  const IOReturn rc = device->openConnection(delegate, SPPBridgePaging::pageTimeoutSlots, false);
  if (rc != 0) {
    pageDelegates_.erase(openID);
    basebandOpenFinished(device, rc, openID, generation);
    return;
  }
  // Gives up after extraConnectTime with no status. Whichever of this timer and the callback comes
  // first wins; the second sees isPagingBaseband_ false.
  basebandOpenTimer_ = scheduleOnIO(SPPBridgePaging::extraConnectTime, [device, openID, generation](MacSPPBridge& self) {
    self.basebandOpenFinished(device, std::nullopt, openID, generation);
  });
}

void MacSPPBridge::basebandOpenFinished(const DevicePtr& device, std::optional<IOReturn> status, std::uint64_t openID,
                                        SessionGeneration generation) {
  // A late or superseded answer is not acted on, but if it brought a link up, that link is
  // scheduled for closing.
  if (openID != basebandOpenID_ || !isPagingBaseband_) {
    if (status && *status == 0) closeUnwantedPagedLink(device, "page completed after it was given up");
    return;
  }
  // Cleared with the timer so the other finishing path becomes a no-op.
  isPagingBaseband_ = false;
  StreamIOThread::invalidateTimer(basebandOpenTimer_);
  basebandOpenTimer_ = nullptr;
  // Success is judged by the device's state, not by status. A timeout with the link already up
  // still proceeds.
  const bool connected = device->isConnected();
  const std::string rc = status ? hex32(*status) : std::string("none (no callback)");
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): baseband open rc={} connected={}", rc, connected ? 1 : 0);
  const bool current = isGenerationCurrent(generation);
  // The settling device is recorded so cancelBasebandOpen can close it. The open timer slot is
  // reused for the settle delay.
  if (connected && current) {
    settlingPagedDevice_ = device;
    basebandOpenTimer_ = scheduleOnIO(SPPBridgePaging::settleDelay, [openID, device, generation](MacSPPBridge& self) {
      self.settleFinished(openID, device, generation);
    });
    return;
  }
  // Taken out so the completion cannot run twice.
  auto completion = std::exchange(connectCompletion_, nullptr);
  const std::string text =
      current ? "Orvane Quillpods did not answer the Mac's Bluetooth connection request (" + rc +
                    "). Take them out of the case and connect to them from the Bluetooth menu."
              : staleText();
  complete(std::move(completion), false, text);
  // A link that came up for a stale generation is not kept.
  if (connected) closeUnwantedPagedLink(device, "its connect attempt ended while paging");
}

void MacSPPBridge::settleFinished(std::uint64_t openID, const DevicePtr& device, SessionGeneration generation) {
  // A cancel or a newer page bumped the ID, and cancelBasebandOpen already dealt with the settling
  // link.
  if (openID != basebandOpenID_) return;
  basebandOpenTimer_ = nullptr;
  settlingPagedDevice_ = nullptr;
  // Something else already answered the connect, so the link has no user.
  if (!connectCompletion_) {
    closeUnwantedPagedLink(device, "its connect ended while the link settled");
    return;
  }
  auto completion = std::exchange(connectCompletion_, nullptr);
  if (!isGenerationCurrent(generation)) {
    // A newer generation took over while the link settled: nobody asked for
    // this link any more.
    complete(std::move(completion), false, staleText());
    closeUnwantedPagedLink(device, "its connect ended while the link settled");
    return;
  }
  platform::nslog("[MacSPPBridge] bridgeConnect(paging): baseband up; opening RFCOMM");
  // The same completion now waits on the RFCOMM connect.
  performConnect(generation, false, std::nullopt, std::move(completion));
}

void MacSPPBridge::cancelBasebandOpen() {
  // Invalidates every callback and timer captured with the old ID.
  ++basebandOpenID_;
  isPagingBaseband_ = false;
  StreamIOThread::invalidateTimer(basebandOpenTimer_);
  basebandOpenTimer_ = nullptr;
  if (auto settling = std::exchange(settlingPagedDevice_, nullptr)) {
    closeUnwantedPagedLink(settling, "its connect was cancelled while the link settled");
  }
}

void MacSPPBridge::closeUnwantedPagedLink(const DevicePtr& device, const std::string& reason) {
  // Runs after a delay and rechecks then. A new page, a pending connect or a live bridge keeps the
  // link, and a link already down is left alone.
  scheduleOnIO(kUnwantedPagedLinkDelay, [device, reason](MacSPPBridge& self) {
    const bool inUse = self.isPagingBaseband_ || self.connectCompletion_ || self.isBridgeConnected();
    if (!device->isConnected()) return;
    if (inUse) {
      platform::nslog("[MacSPPBridge] bridgeConnect(paging): keeping the paged link ({}): in use again", reason);
      return;
    }
    const IOReturn rc = device->closeConnection();
    platform::nslog("[MacSPPBridge] bridgeConnect(paging): closing the Bluetooth link to {} ({}): {}; rc={}",
                    nameOrUnknown(*device), addressOrUnknown(*device), reason, hex32(rc));
    rfcommLog().log(platform::LogLevel::Error, "closed an unwanted paged link reason={} rc={}", reason, rc);
  });
}

}  // namespace earlink::bridge
