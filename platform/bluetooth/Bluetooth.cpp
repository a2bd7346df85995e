// The simulated Bluetooth stack: the framework-shaped classes and the world
// that tests drive. All state sits behind the world's one mutex; callbacks
// are posted to the run loop of the thread that made the call, and never run
// while the mutex is held.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "platform/bluetooth/BluetoothWorld.h"
#include "platform/bluetooth/HostController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace platform::bluetooth {

// Per-device simulated state, guarded by the world's mutex: the configuration tests set, every
// channel opened on the device, and the call counts that the world's count accessors read back.
struct Device::State {
  sim::DeviceConfig config;
  std::vector<std::shared_ptr<RFCOMMChannel>> channels;
  int openCalls = 0;
  int pageCalls = 0;
  int closeConnectionCalls = 0;
};

// Per-channel simulated state, guarded by the world's mutex. The open, close and write behaviours
// are copied from the device's configuration when the channel is made, so a later updateConfig
// does not reach existing channels; only setWriteBehaviour changes one afterwards.
struct RFCOMMChannel::State {
  // One write call kept until it completes. The data pointer is the caller's buffer, not a copy,
  // so the caller must keep it valid until the completion. The loop is the writer's run loop,
  // where the completion goes.
  struct Write {
    const void* data;
    std::uint16_t length;
    void* refcon;
    std::shared_ptr<RunLoop> loop;
  };
  // Weak, so a channel never keeps its device alive, while the device holds its channels strongly.
  std::weak_ptr<Device> device;
  RFCOMMChannelID channelID = 0;
  bool open = false;
  std::uint16_t mtu = 0;
  std::weak_ptr<RFCOMMChannelDelegate> delegate;
  // The run loop of the thread that opened the channel; posted open results, data and closed
  // callbacks go there.
  std::shared_ptr<RunLoop> openerLoop;
  sim::RFCOMMOpenBehaviour openBehaviour;
  sim::RFCOMMCloseBehaviour closeBehaviour;
  sim::RFCOMMWriteBehaviour writeBehaviour;
  std::deque<Write> pendingWrites;
  // A ring of the last recorded chunks; their buffers are reused.
  std::vector<std::vector<std::uint8_t>> recordedWrites;
  // Once the ring is full, this is both the slot of the oldest chunk and the next slot to
  // overwrite.
  std::size_t nextRecordedWrite = 0;
  // These totals keep growing after the ring wraps, so they can exceed the number of chunks the
  // ring holds.
  std::uint64_t completedWriteCount = 0;
  std::uint64_t completedByteCount = 0;
  // Keyed by pointer identity. Storing a null value removes the key, so an absent key and a null
  // value look the same to readers.
  std::map<const void*, std::shared_ptr<void>> associations;
  int closeCalls = 0;
  // Unique across the process and never reset by reset(); it only shows up in description().
  std::uint64_t serial = 0;
};

}  // namespace platform::bluetooth

namespace platform::sim {

using bluetooth::Device;
using bluetooth::RFCOMMChannel;
using bluetooth::RFCOMMChannelDelegate;

namespace {

// With a positive delay the block runs from a timer due at uptime() plus that delay; otherwise it
// runs in a later turn of the loop. A null loop drops the block without running it.
void post(const std::shared_ptr<RunLoop>& loop, double delay, std::function<void()> block) {
  if (!loop) return;
  if (delay <= 0) {
    loop->perform(std::move(block), RunLoopMode::Common);
  } else {
    loop->addTimer(Timer::make(uptime() + delay, 0, std::move(block)), RunLoopMode::Common);
  }
}

// The first channel gets serial 1.
std::uint64_t nextChannelSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

}  // namespace

// Holds all simulated state behind one mutex. Methods ending in Locked expect the caller to hold
// it. The others take it only long enough to copy out what they need, and release it before
// calling a handler or delegate.
class BluetoothWorld::Impl {
 public:
  // The object handed out as a UserNotification. Connect registrations carry no device and fire
  // for any device that connects. Disconnect registrations fire only for their own device.
  class Registration final : public bluetooth::UserNotification, public std::enable_shared_from_this<Registration> {
   public:
    Registration(Impl* impl, std::weak_ptr<Device> device, bluetooth::DeviceNotificationHandler handler,
                 std::shared_ptr<RunLoop> loop)
        : impl_(impl), device_(std::move(device)), handler_(std::move(handler)), loop_(std::move(loop)) {}
    // Only marks the registration inactive. The entry stays in the world's list until the next
    // real connection change prunes it.
    void unregister() override {
      std::lock_guard guard(impl_->mutex);
      active_ = false;
    }
    // Called with the world's mutex held.
    bool activeLocked() const { return active_; }
    void deactivateLocked() { active_ = false; }
    const std::weak_ptr<Device>& device() const { return device_; }
    // Posts to the loop of the thread that registered. Holding shared_from_this keeps the
    // registration alive until the block runs. The block checks active_ under the lock and calls
    // the handler without it, so unregistering before the block runs suppresses the handler.
    void notify(const std::shared_ptr<Device>& device) {
      post(loop_, 0, [self = shared_from_this(), device] {
        {
          std::lock_guard guard(self->impl_->mutex);
          if (!self->active_) return;
        }
        self->handler_(self, device);
      });
    }

   private:
    Impl* impl_;
    std::weak_ptr<Device> device_;  // null for connect registrations
    bluetooth::DeviceNotificationHandler handler_;
    std::shared_ptr<RunLoop> loop_;
    bool active_ = true;
  };

  mutable std::mutex mutex;
  bool controllerPresent = true;
  int powerState = bluetooth::kPowerStateOn;
  std::vector<std::shared_ptr<Device>> devices;
  std::vector<std::shared_ptr<Registration>> connectRegistrations;
  std::vector<std::shared_ptr<Registration>> disconnectRegistrations;

  // Each registration is deactivated before the lists are cleared, so handlers that were already
  // posted find it inactive and skip.
  void resetLocked() {
    controllerPresent = true;
    powerState = bluetooth::kPowerStateOn;
    devices.clear();
    for (auto& r : connectRegistrations) r->deactivateLocked();
    for (auto& r : disconnectRegistrations) r->deactivateLocked();
    connectRegistrations.clear();
    disconnectRegistrations.clear();
  }

  // Changes the connection and tells whoever listens; closes the channels of
  // a device that went away.
  void setConnected(const std::shared_ptr<Device>& device, bool connected) {
    // Listeners and dropped channels are collected under the lock and acted on after it is
    // released, so no handler or delegate runs with the mutex held.
    std::vector<std::shared_ptr<Registration>> listeners;
    std::vector<std::shared_ptr<RFCOMMChannel>> dropped;
    {
      std::lock_guard guard(mutex);
      auto& state = *device->state_;
      // A repeated state is silent. For example, connecting an already connected device posts
      // nothing and prunes nothing.
      if (state.config.connected == connected) return;
      state.config.connected = connected;
      if (connected) {
        for (auto& r : connectRegistrations) {
          if (r->activeLocked()) listeners.push_back(r);
        }
      } else {
        for (auto& r : disconnectRegistrations) {
          // Disconnect handlers are matched by device identity through the weak pointer.
          if (r->activeLocked() && r->device().lock() == device) listeners.push_back(r);
        }
        // Only channels that are open now are marked closed and get a closed callback; channels
        // already closed get none.
        for (auto& channel : state.channels) {
          if (channel->state_->open) {
            channel->state_->open = false;
            dropped.push_back(channel);
          }
        }
      }
      // Inactive registrations are dropped only here, on a real change of connection.
      pruneLocked();
    }
    // The closed callbacks are posted before the handler notifications are.
    for (auto& channel : dropped) deliverClosedLater(channel);
    for (auto& r : listeners) r->notify(device);
  }

  // The delegate is looked up when the posted block runs, so a delegate released in the meantime
  // gets nothing.
  void deliverClosedLater(const std::shared_ptr<RFCOMMChannel>& channel) {
    std::shared_ptr<RunLoop> loop;
    {
      std::lock_guard guard(mutex);
      loop = channel->state_->openerLoop;
    }
    post(loop, 0, [this, channel] { deliverClosedNow(channel); });
  }

  // Calls the delegate on the current thread and leaves the open flag alone; callers clear it
  // themselves when the channel should read as closed.
  void deliverClosedNow(const std::shared_ptr<RFCOMMChannel>& channel) {
    std::shared_ptr<RFCOMMChannelDelegate> delegate;
    {
      std::lock_guard guard(mutex);
      delegate = channel->state_->delegate.lock();
    }
    if (delegate) delegate->rfcommChannelClosed(channel);
  }

  // Only status 0, together with a behaviour that opens, marks the channel open. A failing status
  // never closes a channel that is already open. resultHasChannel chooses whether the delegate
  // sees the channel or null. With several results, this runs once for each.
  void deliverOpenResultNow(const std::shared_ptr<RFCOMMChannel>& channel, bluetooth::IOReturn status) {
    std::shared_ptr<RFCOMMChannelDelegate> delegate;
    bool withChannel;
    {
      std::lock_guard guard(mutex);
      auto& state = *channel->state_;
      if (status == 0 && state.openBehaviour.opens) state.open = true;
      delegate = state.delegate.lock();
      withChannel = state.openBehaviour.resultHasChannel;
    }
    if (delegate) delegate->rfcommChannelOpenComplete(withChannel ? channel : nullptr, status);
  }

  // The bytes are moved into the block. The pointer handed to the delegate is valid only for the
  // length of the callback.
  void deliverDataLater(const std::shared_ptr<RFCOMMChannel>& channel, std::vector<std::uint8_t> bytes) {
    std::shared_ptr<RunLoop> loop;
    {
      std::lock_guard guard(mutex);
      loop = channel->state_->openerLoop;
    }
    post(loop, 0, [this, channel, bytes = std::move(bytes)] {
      std::shared_ptr<RFCOMMChannelDelegate> delegate;
      {
        std::lock_guard guard(mutex);
        delegate = channel->state_->delegate.lock();
      }
      if (delegate) delegate->rfcommChannelData(channel, bytes.data(), bytes.size());
    });
  }

  void deliverWriteComplete(const std::shared_ptr<RFCOMMChannel>& channel, void* refcon, bluetooth::IOReturn status) {
    std::shared_ptr<RFCOMMChannelDelegate> delegate;
    {
      std::lock_guard guard(mutex);
      delegate = channel->state_->delegate.lock();
    }
    if (delegate) delegate->rfcommChannelWriteComplete(channel, refcon, status);
  }

  // Completes the oldest pending write; false when none is pending. Its
  // completion is posted to the writer's run loop, or delivered at once when
  // `here` is that loop: an immediate completion is already running there,
  // in a turn of its own after the write call.
  bool completeOldestWrite(const std::shared_ptr<RFCOMMChannel>& channel, bluetooth::IOReturn status,
                           const RunLoop* here) {
    RFCOMMChannel::State::Write write;
    std::vector<std::uint8_t> bytes;
    bool echo = false;
    bool deliverNow = false;
    std::shared_ptr<RFCOMMChannelDelegate> delegate;
    {
      std::lock_guard guard(mutex);
      auto& pending = channel->state_->pendingWrites;
      if (pending.empty()) return false;
      write = std::move(pending.front());
      pending.pop_front();
      // A null here, which completeWrite passes, always takes the posted path.
      deliverNow = here && write.loop.get() == here;
      if (deliverNow) delegate = channel->state_->delegate.lock();
      // The stack reads the writer's buffer up to the completion.
      const auto* data = static_cast<const std::uint8_t*>(write.data);
      // Only a successful completion is recorded and echoed; a failed one is only reported.
      if (status == 0) {
        recordCompletedLocked(*channel->state_, data, write.length);
        if (auto device = channel->state_->device.lock()) echo = device->state_->config.echo;
      }
      // Echoed bytes are copied while the lock is held and before the completion is reported,
      // since the buffer belongs to the writer.
      if (echo) bytes.assign(data, data + write.length);
    }
    // The immediate path uses the delegate read under the lock. The posted path looks it up again
    // when its block runs.
    if (deliverNow) {
      if (delegate) delegate->rfcommChannelWriteComplete(channel, write.refcon, status);
    } else {
      post(write.loop, 0, [this, channel, refcon = write.refcon, status] {
        deliverWriteComplete(channel, refcon, status);
      });
    }
    // The echo goes to the opener's loop and is posted after the completion has been delivered or
    // posted.
    if (echo) deliverDataLater(channel, std::move(bytes));
    return true;
  }

  // Drops the closed channels older than the recorded number; open ones
  // stay, since a disconnect must still close them.
  static void pruneChannelsLocked(std::vector<std::shared_ptr<RFCOMMChannel>>& channels) {
    // At or below the limit, nothing is dropped.
    if (channels.size() <= kRecordedChannels) return;
    // The newest kRecordedChannels entries are kept whatever their state. For example, with 5
    // channels and a limit of 3, only the first 2 are candidates, and an open one among them
    // stays, so the list can grow past the limit.
    const auto older = channels.end() - static_cast<std::ptrdiff_t>(kRecordedChannels);
    channels.erase(std::remove_if(channels.begin(), older,
                                  [](const std::shared_ptr<RFCOMMChannel>& channel) { return !channel->state_->open; }),
                   older);
  }

  // Remembers a chunk whose write completed, in the ring and the counts.
  static void recordCompletedLocked(RFCOMMChannel::State& state, const std::uint8_t* data, std::size_t length) {
    ++state.completedWriteCount;
    state.completedByteCount += length;
    // While filling, chunks are appended in order and nextRecordedWrite stays 0.
    if (state.recordedWrites.size() < kRecordedWrites) {
      state.recordedWrites.emplace_back(data, data + length);
      return;
    }
    // When full, the oldest slot is overwritten and the index advances. For example, with 3 slots,
    // the 4th write lands in slot 0 and the index moves to 1, so the oldest chunk left is the 2nd
    // write.
    state.recordedWrites[state.nextRecordedWrite].assign(data, data + length);
    state.nextRecordedWrite = (state.nextRecordedWrite + 1) % kRecordedWrites;
  }

  void pruneLocked() {
    auto inactive = [](const std::shared_ptr<Registration>& r) { return !r->activeLocked(); };
    std::erase_if(connectRegistrations, inactive);
    std::erase_if(disconnectRegistrations, inactive);
  }
};

}  // namespace platform::sim

namespace platform::bluetooth {

// --- HostController --------------------------------------------------------

std::shared_ptr<HostController> HostController::defaultController() {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  std::lock_guard guard(impl.mutex);
  // With no controller present, callers get null.
  if (!impl.controllerPresent) return nullptr;
  // Made once, on the first call with a controller present, and never freed. Every later call
  // returns that same controller.
  static auto* const controller = new std::shared_ptr<HostController>(std::make_shared<HostController>());
  return *controller;
}

int HostController::powerState() const {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  std::lock_guard guard(impl.mutex);
  return impl.powerState;
}

// --- ServiceRecord ---------------------------------------------------------

IOReturn ServiceRecord::getRFCOMMChannelID(RFCOMMChannelID& channelID) const {
  // A non-zero configured status is returned, and the output is left untouched.
  if (channelIDStatus_ != 0) return channelIDStatus_;
  channelID = channelID_;
  return kIOReturnSuccess;
}

// --- Device ----------------------------------------------------------------

Device::Device(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}
Device::~Device() = default;

// Returns a copy, so callers can iterate without the lock, and devices added later do not appear
// in it.
std::vector<std::shared_ptr<Device>> Device::pairedDevices() {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  std::lock_guard guard(impl.mutex);
  return impl.devices;
}

// The handler will run on the current thread's run loop. The registration is built outside the
// lock and only the list append is done under it.
std::shared_ptr<UserNotification> Device::registerForConnectNotifications(DeviceNotificationHandler handler) {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  auto registration = std::make_shared<sim::BluetoothWorld::Impl::Registration>(&impl, std::weak_ptr<Device>(),
                                                                                std::move(handler), RunLoop::current());
  std::lock_guard guard(impl.mutex);
  impl.connectRegistrations.push_back(registration);
  return registration;
}

// weak_from_this needs the device to be owned by a shared_ptr, as addPairedDevice arranges.
std::shared_ptr<UserNotification> Device::registerForDisconnectNotification(DeviceNotificationHandler handler) {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  auto registration = std::make_shared<sim::BluetoothWorld::Impl::Registration>(&impl, weak_from_this(),
                                                                                std::move(handler), RunLoop::current());
  std::lock_guard guard(impl.mutex);
  impl.disconnectRegistrations.push_back(registration);
  return registration;
}

std::optional<std::string> Device::name() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->config.name;
}

// A non-empty name wins; otherwise a non-empty address is used; if both are missing or empty the
// result is nullopt.
std::optional<std::string> Device::nameOrAddress() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  const auto& config = state_->config;
  if (config.name && !config.name->empty()) return config.name;
  if (config.address && !config.address->empty()) return config.address;
  return std::nullopt;
}

std::optional<std::string> Device::addressString() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->config.address;
}

bool Device::isConnected() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->config.connected;
}

// The first record whose UUID matches yields a fresh ServiceRecord on each call; null when no
// record matches.
std::shared_ptr<ServiceRecord> Device::serviceRecord(const ServiceUUID& uuid) const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  for (const auto& record : state_->config.serviceRecords) {
    if (record.uuid == uuid) return std::make_shared<ServiceRecord>(record.channelID, record.channelIDStatus);
  }
  return nullptr;
}

IOReturn Device::openConnection(const std::shared_ptr<DeviceConnectionDelegate>& delegate,
                                std::uint16_t /*pageTimeoutSlots*/, bool /*authenticationRequired*/) {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  sim::PageBehaviour page;
  {
    std::lock_guard guard(impl.mutex);
    // Counted even when the call then fails.
    ++state_->pageCalls;
    page = state_->config.page;
  }
  // A failing call returns at once, and no callback ever comes.
  if (page.callStatus != 0) return page.callStatus;
  // A device that does not answer returns success but never calls back.
  if (!page.answers) return kIOReturnSuccess;
  std::weak_ptr<DeviceConnectionDelegate> weakDelegate = delegate;
  // Runs after page.delay on the caller's loop. The connection changes before the delegate is
  // told, while connect handlers are only posted from there, so the delegate hears first. A
  // released delegate is skipped, but the device still connects.
  sim::post(RunLoop::current(), page.delay, [&impl, self = shared_from_this(), weakDelegate, page] {
    if (page.status == 0 && page.connects) impl.setConnected(self, true);
    if (auto target = weakDelegate.lock()) target->connectionComplete(self, page.status);
  });
  return kIOReturnSuccess;
}

IOReturn Device::closeConnection() {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  IOReturn status;
  {
    std::lock_guard guard(impl.mutex);
    ++state_->closeConnectionCalls;
    status = state_->config.closeConnectionStatus;
  }
  // Only status 0 disconnects the device, which closes its open channels and notifies disconnect
  // handlers. A failing status leaves everything unchanged.
  if (status == 0) impl.setConnected(shared_from_this(), false);
  return status;
}

IOReturn Device::openRFCOMMChannelAsync(std::shared_ptr<RFCOMMChannel>& channel, RFCOMMChannelID channelID,
                                        const std::shared_ptr<RFCOMMChannelDelegate>& delegate) {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  auto loop = RunLoop::current();
  sim::RFCOMMOpenBehaviour open;
  std::shared_ptr<RFCOMMChannel> made;
  {
    // The channel is created and recorded even when the call then fails, so tests can inspect it.
    std::lock_guard guard(impl.mutex);
    ++state_->openCalls;
    open = state_->config.open;
    auto state = std::make_unique<RFCOMMChannel::State>();
    state->device = weak_from_this();
    state->channelID = channelID;
    state->mtu = open.mtu;
    state->delegate = delegate;
    state->openerLoop = loop;
    state->openBehaviour = open;
    state->closeBehaviour = state_->config.close;
    state->writeBehaviour = state_->config.write;
    state->serial = sim::nextChannelSerial();
    made = std::make_shared<RFCOMMChannel>(RFCOMMChannel::Key(), std::move(state));
    state_->channels.push_back(made);
    sim::BluetoothWorld::Impl::pruneChannelsLocked(state_->channels);
  }
  // Without handsBackChannel the caller gets null, although the world still holds the channel.
  channel = open.handsBackChannel ? made : nullptr;
  // A failing call returns after the out-parameter is set, and no result is ever delivered.
  if (open.callStatus != 0) return open.callStatus;
  // For example, resultCount 2 with resultInline delivers one result inside this call and posts
  // the other after resultDelay. A count of 0 leaves the channel unopened until the world opens
  // it.
  for (int i = 0; i < open.resultCount; ++i) {
    if (i == 0 && open.resultInline) {
      impl.deliverOpenResultNow(made, open.resultStatus);
    } else {
      sim::post(loop, open.resultDelay, [&impl, made, status = open.resultStatus] {
        impl.deliverOpenResultNow(made, status);
      });
    }
  }
  return kIOReturnSuccess;
}

// --- RFCOMMChannel ---------------------------------------------------------

void RFCOMMChannelDelegate::rfcommChannelOpenComplete(const std::shared_ptr<RFCOMMChannel>&, IOReturn) {}
// These defaults do nothing, so a delegate overrides only the callbacks it needs.
void RFCOMMChannelDelegate::rfcommChannelData(const std::shared_ptr<RFCOMMChannel>&, const void*, std::size_t) {}
void RFCOMMChannelDelegate::rfcommChannelClosed(const std::shared_ptr<RFCOMMChannel>&) {}
void RFCOMMChannelDelegate::rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>&, void*, IOReturn) {}

RFCOMMChannel::RFCOMMChannel(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}
RFCOMMChannel::~RFCOMMChannel() = default;

bool RFCOMMChannel::isOpen() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->open;
}

std::uint16_t RFCOMMChannel::getMTU() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->mtu;
}

RFCOMMChannelID RFCOMMChannel::channelID() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->channelID;
}

std::shared_ptr<Device> RFCOMMChannel::device() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return state_->device.lock();
}

// For example, "RFCOMMChannel#3(id=5, closed)".
std::string RFCOMMChannel::description() const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  return "RFCOMMChannel#" + std::to_string(state_->serial) + "(id=" + std::to_string(state_->channelID) +
         (state_->open ? ", open)" : ", closed)");
}

IOReturn RFCOMMChannel::closeChannel() {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  sim::RFCOMMCloseBehaviour close;
  {
    std::lock_guard guard(impl.mutex);
    ++state_->closeCalls;
    close = state_->closeBehaviour;
    // With staysOpen the flag is left set, yet the closed callback below is still sent.
    if (!close.staysOpen) state_->open = false;
  }
  auto self = shared_from_this();
  // Inline calls the delegate before this returns, Later posts to the opener's loop, and Never
  // sends nothing. The call returns success in every case.
  switch (close.callback) {
    case sim::ClosedCallback::Inline:
      impl.deliverClosedNow(self);
      break;
    case sim::ClosedCallback::Later:
      impl.deliverClosedLater(self);
      break;
    case sim::ClosedCallback::Never:
      break;
  }
  return kIOReturnSuccess;
}

IOReturn RFCOMMChannel::writeAsync(const void* data, std::uint16_t length, void* refcon) {
  auto& impl = (*sim::BluetoothWorld::shared().impl_);
  auto loop = RunLoop::current();
  // This thread's loop lives as long as the thread, which is in this call.
  RunLoop* const here = loop.get();
  bool immediate;
  {
    std::lock_guard guard(impl.mutex);
    // A refusal is checked before the open state, so it wins even on a closed channel.
    if (state_->writeBehaviour.refusal != 0) return state_->writeBehaviour.refusal;
    if (!state_->open) return kIOReturnNotOpen;
    // The caller's buffer is queued, not copied.
    state_->pendingWrites.push_back(State::Write{data, length, refcon, std::move(loop)});
    immediate = state_->writeBehaviour.completion == sim::WriteCompletion::Immediate;
  }
  // Otherwise the write stays pending until the world's completeWrite. The queued block completes
  // the oldest pending write, which is not this one if earlier writes are still waiting.
  if (immediate) {
    // The completion runs on this same loop, so it is delivered there at once.
    here->perform([&impl, self = shared_from_this(), here] { impl.completeOldestWrite(self, 0, here); },
                  RunLoopMode::Common);
  }
  return kIOReturnSuccess;
}

void RFCOMMChannel::setAssociatedObject(const void* key, std::shared_ptr<void> value) {
  std::shared_ptr<void> previous;  // released after the lock
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  auto& slot = state_->associations[key];
  previous = std::exchange(slot, std::move(value));
  // Storing null erases the key, so associatedObject then returns null as if nothing had ever been
  // set.
  if (!slot) state_->associations.erase(key);
}

std::shared_ptr<void> RFCOMMChannel::associatedObject(const void* key) const {
  std::lock_guard guard((*sim::BluetoothWorld::shared().impl_).mutex);
  auto it = state_->associations.find(key);
  return it == state_->associations.end() ? nullptr : it->second;
}

}  // namespace platform::bluetooth

// --- the world's control interface -------------------------------------------

namespace platform::sim {

BluetoothWorld& BluetoothWorld::shared() {
  // Never destroyed, so the impl references captured in posted blocks stay valid.
  static auto* const world = new BluetoothWorld();
  return *world;
}

BluetoothWorld::BluetoothWorld() : impl_(std::make_unique<Impl>()) {}

void BluetoothWorld::reset() {
  std::vector<std::shared_ptr<Device>> devices;
  std::lock_guard guard(impl_->mutex);
  // Callbacks already posted for channels still run after a reset; only registrations are
  // deactivated.
  devices.swap(impl_->devices);  // released after the lock
  impl_->resetLocked();
}

void BluetoothWorld::setHostControllerPresent(bool present) {
  std::lock_guard guard(impl_->mutex);
  impl_->controllerPresent = present;
}

void BluetoothWorld::setPowerState(int state) {
  std::lock_guard guard(impl_->mutex);
  impl_->powerState = state;
}

// The device starts with whatever connected value its config holds, and no handler is notified of
// it.
std::shared_ptr<Device> BluetoothWorld::addPairedDevice(DeviceConfig config) {
  auto state = std::make_unique<Device::State>();
  state->config = std::move(config);
  auto device = std::make_shared<Device>(Device::Key(), std::move(state));
  std::lock_guard guard(impl_->mutex);
  impl_->devices.push_back(device);
  return device;
}

DeviceConfig BluetoothWorld::config(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  return device->state_->config;
}

void BluetoothWorld::updateConfig(const std::shared_ptr<Device>& device, const DeviceConfig& config) {
  std::lock_guard guard(impl_->mutex);
  // The connection state is kept; only setConnected changes it, and that notifies handlers.
  const bool connected = device->state_->config.connected;
  device->state_->config = config;
  device->state_->config.connected = connected;
}

void BluetoothWorld::setConnected(const std::shared_ptr<Device>& device, bool connected) {
  impl_->setConnected(device, connected);
}

std::vector<std::shared_ptr<RFCOMMChannel>> BluetoothWorld::channels(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  return device->state_->channels;
}

// The most recently opened channel, since opens append and pruning removes only older entries.
std::shared_ptr<RFCOMMChannel> BluetoothWorld::lastChannel(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  auto& channels = device->state_->channels;
  return channels.empty() ? nullptr : channels.back();
}

int BluetoothWorld::openCallCount(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  return device->state_->openCalls;
}

int BluetoothWorld::pageCallCount(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  return device->state_->pageCalls;
}

int BluetoothWorld::closeConnectionCount(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  return device->state_->closeConnectionCalls;
}

void BluetoothWorld::deliverOpenResult(const std::shared_ptr<RFCOMMChannel>& channel, IOReturn status) {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard guard(impl_->mutex);
    loop = channel->state_->openerLoop;
  }
  // Goes to the opener's loop, like an open result from the behaviour, and follows the same open
  // rules.
  post(loop, 0, [impl = impl_.get(), channel, status] { impl->deliverOpenResultNow(channel, status); });
}

void BluetoothWorld::setChannelOpen(const std::shared_ptr<RFCOMMChannel>& channel, bool open) {
  std::lock_guard guard(impl_->mutex);
  // Only the flag changes; no callback is sent.
  channel->state_->open = open;
}

void BluetoothWorld::setChannelMTU(const std::shared_ptr<RFCOMMChannel>& channel, std::uint16_t mtu) {
  std::lock_guard guard(impl_->mutex);
  channel->state_->mtu = mtu;
}

void BluetoothWorld::setWriteBehaviour(const std::shared_ptr<RFCOMMChannel>& channel, RFCOMMWriteBehaviour behaviour) {
  std::lock_guard guard(impl_->mutex);
  channel->state_->writeBehaviour = behaviour;
}

void BluetoothWorld::deliverData(const std::shared_ptr<RFCOMMChannel>& channel, std::vector<std::uint8_t> bytes) {
  impl_->deliverDataLater(channel, std::move(bytes));
}

void BluetoothWorld::deliverClosed(const std::shared_ptr<RFCOMMChannel>& channel) {
  {
    std::lock_guard guard(impl_->mutex);
    // Marked closed at once, before the delegate's callback arrives in a later turn.
    channel->state_->open = false;
  }
  impl_->deliverClosedLater(channel);
}

int BluetoothWorld::closeCallCount(const std::shared_ptr<RFCOMMChannel>& channel) const {
  std::lock_guard guard(impl_->mutex);
  return channel->state_->closeCalls;
}

std::vector<PendingWrite> BluetoothWorld::pendingWrites(const std::shared_ptr<RFCOMMChannel>& channel) const {
  std::lock_guard guard(impl_->mutex);
  std::vector<PendingWrite> writes;
  // Oldest first, copied from the writers' buffers as they stand now.
  for (const auto& write : channel->state_->pendingWrites) {
    const auto* bytes = static_cast<const std::uint8_t*>(write.data);
    writes.push_back(PendingWrite{std::vector<std::uint8_t>(bytes, bytes + write.length), write.refcon});
  }
  return writes;
}

std::vector<std::vector<std::uint8_t>> BluetoothWorld::completedWrites(
    const std::shared_ptr<RFCOMMChannel>& channel) const {
  std::lock_guard guard(impl_->mutex);
  const auto& state = *channel->state_;
  std::vector<std::vector<std::uint8_t>> writes;
  writes.reserve(state.recordedWrites.size());
  for (std::size_t i = 0; i < state.recordedWrites.size(); ++i) {
    // Starting at nextRecordedWrite gives the oldest chunk first. For example, with 3 slots and
    // the index at 1, the order is slots 1, 2 and then 0.
    writes.push_back(state.recordedWrites[(state.nextRecordedWrite + i) % state.recordedWrites.size()]);
  }
  return writes;
}

std::uint64_t BluetoothWorld::completedWriteCount(const std::shared_ptr<RFCOMMChannel>& channel) const {
  std::lock_guard guard(impl_->mutex);
  return channel->state_->completedWriteCount;
}

std::uint64_t BluetoothWorld::completedByteCount(const std::shared_ptr<RFCOMMChannel>& channel) const {
  std::lock_guard guard(impl_->mutex);
  return channel->state_->completedByteCount;
}

bool BluetoothWorld::completeWrite(const std::shared_ptr<RFCOMMChannel>& channel, IOReturn status) {
  // Passing null means the completion is always posted to the writer's loop. The result is false
  // when nothing is pending.
  return impl_->completeOldestWrite(channel, status, nullptr);
}

int BluetoothWorld::connectRegistrationCount() const {
  std::lock_guard guard(impl_->mutex);
  int count = 0;
  // Only active registrations count; unregistered ones may stay in the list until the next
  // connection change.
  for (auto& r : impl_->connectRegistrations) count += r->activeLocked() ? 1 : 0;
  return count;
}

int BluetoothWorld::disconnectRegistrationCount(const std::shared_ptr<Device>& device) const {
  std::lock_guard guard(impl_->mutex);
  int count = 0;
  for (auto& r : impl_->disconnectRegistrations) count += (r->activeLocked() && r->device().lock() == device) ? 1 : 0;
  return count;
}

}  // namespace platform::sim
