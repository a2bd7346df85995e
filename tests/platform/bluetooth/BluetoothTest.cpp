/*
 * Checks the simulated Bluetooth layer: ServiceUUID parsing, the host controller, paired devices
 * and their service records, RFCOMM channel open, write and close, connect and disconnect
 * notifications, paging, and associated objects on a channel. Each device's behaviour is set
 * through a sim::DeviceConfig in the shared BluetoothWorld, which can be read back and changed
 * with updateConfig and keeps the counters and logs the tests assert on. RecordingDelegate turns
 * each channel callback into a short string and notes whether all of them arrived on the main
 * thread. Timed results only happen when a test runs or fast-forwards the environment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/BluetoothWorld.h"
#include "platform/bluetooth/HostController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform::bluetooth {
namespace {

using sim::BluetoothWorld;

// Every device built by addBuds carries a service record for this UUID.
const ServiceUUID kSPP = *ServiceUUID::fromString("50B71E88-7AA1-43E2-BC5A-1689F436B93C");

// Records every channel event with the thread it came on.
class RecordingDelegate final : public RFCOMMChannelDelegate {
 public:
  // Appends " nil" when the result arrives without a channel, so "open 0 nil" is told apart from a
  // normal "open 0".
  void rfcommChannelOpenComplete(const std::shared_ptr<RFCOMMChannel>& channel, IOReturn status) override {
    add("open " + std::to_string(status) + (channel ? "" : " nil"));
  }
  void rfcommChannelData(const std::shared_ptr<RFCOMMChannel>&, const void* data, std::size_t length) override {
    add("data " + std::string(static_cast<const char*>(data), length));
  }
  void rfcommChannelClosed(const std::shared_ptr<RFCOMMChannel>&) override { add("closed"); }
  void rfcommChannelWriteComplete(const std::shared_ptr<RFCOMMChannel>&, void* refcon, IOReturn status) override {
    // The refcon pointer is printed as an integer, so a write made with refcon 7 that completes
    // with status 0 logs "write 7 0".
    add("write " + std::to_string(reinterpret_cast<std::uintptr_t>(refcon)) + " " + std::to_string(status));
  }
  std::vector<std::string> events() {
    // Returns a copy taken under the lock, since callbacks may arrive on another thread while a
    // test reads.
    std::lock_guard guard(mutex_);
    return events_;
  }
  bool onMainThread() {
    std::lock_guard guard(mutex_);
    return allOnMain_;
  }

 private:
  void add(std::string event) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(event));
    // Sticky: once any event comes off the main thread, onMainThread() stays false for this
    // delegate.
    allOnMain_ = allOnMain_ && Thread::isMainThread();
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  bool allOnMain_ = true;
};

class BluetoothTest : public ::testing::Test {
 protected:
  BluetoothTest() { world().reset(); }
  ~BluetoothTest() override { world().reset(); }
  static BluetoothWorld& world() { return BluetoothWorld::shared(); }

  // Fills in name and address only when the caller left them unset, and always appends an SPP
  // record on RFCOMM channel 3, the channel every open below uses.
  std::shared_ptr<Device> addBuds(sim::DeviceConfig config = {}) {
    if (!config.name) config.name = "Quillpods";
    if (!config.address) config.address = "a0-b1-c2-d3-e4-f5";
    config.serviceRecords.push_back({kSPP, 3, 0});
    return world().addPairedDevice(config);
  }

  static sim::DeviceConfig connected() {
    sim::DeviceConfig config;
    config.connected = true;
    return config;
  }

  testing::Environment env;
};

TEST_F(BluetoothTest, ServiceUUIDParsesEitherCaseAndWritesUpperCase) {
  auto lower = ServiceUUID::fromString("50b71e88-7aa1-43e2-bc5a-1689f436b93c");
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, kSPP);
  EXPECT_EQ(kSPP.toString(), "50B71E88-7AA1-43E2-BC5A-1689F436B93C");
  EXPECT_EQ(kSPP.bytes[0], 0x50);
  EXPECT_EQ(kSPP.bytes[15], 0x3C);
  // Rejected inputs are an empty string, a lone first group, a non-hex last digit, and one with a
  // dash missing and an extra digit keeping the length the same.
  for (const char* bad : {"", "50B71E88", "50B71E88-7AA1-43E2-BC5A-1689F436B93G", "50B71E887AA1-43E2-BC5A-1689F436B93C0"}) {
    EXPECT_FALSE(ServiceUUID::fromString(bad)) << bad;
  }
  EXPECT_EQ(ServiceUUID::withBytes(kSPP.bytes), kSPP);
  // withBytes needs exactly 16 bytes; the first 15 alone give no UUID.
  EXPECT_FALSE(ServiceUUID::withBytes(std::span(kSPP.bytes).first(15)));
}

TEST_F(BluetoothTest, ControllerPresenceAndPowerAreTheWorlds) {
  // By default the world has a controller that reports power on. Both presence and power follow
  // the world's setters immediately.
  ASSERT_NE(HostController::defaultController(), nullptr);
  EXPECT_EQ(HostController::defaultController()->powerState(), kPowerStateOn);
  world().setPowerState(kPowerStateOff);
  EXPECT_EQ(HostController::defaultController()->powerState(), kPowerStateOff);
  world().setHostControllerPresent(false);
  EXPECT_EQ(HostController::defaultController(), nullptr);
}

TEST_F(BluetoothTest, PairedDevicesKeepTheirOrderIdentityAndRecords) {
  auto buds = addBuds();
  sim::DeviceConfig keyboard;
  keyboard.address = "11-22";
  auto other = world().addPairedDevice(keyboard);
  auto nameless = world().addPairedDevice({});

  auto devices = Device::pairedDevices();
  ASSERT_EQ(devices.size(), 3u);
  // Paired devices come back in the order added, and each call returns the same shared objects.
  EXPECT_EQ(devices[0], buds);
  EXPECT_EQ(devices[1], other);
  EXPECT_EQ(Device::pairedDevices()[0], buds);  // the same object every time

  EXPECT_EQ(buds->nameOrAddress(), "Quillpods");
  EXPECT_EQ(other->name(), std::nullopt);
  // nameOrAddress falls back to the address when there is no name, and to nullopt when both are
  // missing.
  EXPECT_EQ(other->nameOrAddress(), "11-22");
  EXPECT_EQ(nameless->nameOrAddress(), std::nullopt);
  EXPECT_EQ(nameless->addressString(), std::nullopt);

  auto record = buds->serviceRecord(kSPP);
  ASSERT_NE(record, nullptr);
  RFCOMMChannelID id = 0;
  EXPECT_EQ(record->getRFCOMMChannelID(id), kIOReturnSuccess);
  EXPECT_EQ(id, 3);
  // Only addBuds adds the SPP record, so the device configured by hand has none.
  EXPECT_EQ(other->serviceRecord(kSPP), nullptr);

  auto config = world().config(buds);
  config.serviceRecords[0].channelIDStatus = kIOReturnNotFound;
  // Changing the config affects the same device object, whose channel ID lookup now fails with
  // kIOReturnNotFound.
  world().updateConfig(buds, config);
  EXPECT_EQ(buds->serviceRecord(kSPP)->getRFCOMMChannelID(id), kIOReturnNotFound);
}

TEST_F(BluetoothTest, OpenResultsComeInlineLaterTwiceOrNever) {
  struct Case {
    const char* name;
    sim::RFCOMMOpenBehaviour open;
    std::vector<std::string> duringCall;
    std::vector<std::string> afterwards;
  };
  sim::RFCOMMOpenBehaviour inlineOpen;
  inlineOpen.resultInline = true;
  sim::RFCOMMOpenBehaviour twice;
  twice.resultCount = 2;
  twice.resultStatus = 913;
  sim::RFCOMMOpenBehaviour never;
  never.resultCount = 0;
  sim::RFCOMMOpenBehaviour noChannel;
  noChannel.resultHasChannel = false;
  // Each case lists the delegate events expected during the call and after the environment is
  // idle. "inline" is delivered during the call and not repeated, "twice" delivers status 913 two
  // times, "never" delivers nothing, and "without channel" reports success with a null channel.
  const Case cases[] = {
      {"later", {}, {}, {"open 0"}},
      {"inline", inlineOpen, {"open 0"}, {"open 0"}},
      {"twice", twice, {}, {"open 913", "open 913"}},
      {"never", never, {}, {}},
      {"without channel", noChannel, {}, {"open 0 nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh world so devices and channels from earlier cases do not build
    // up.
    world().reset();
    sim::DeviceConfig config;
    config.connected = true;
    config.open = c.open;
    auto buds = addBuds(config);
    auto delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RFCOMMChannel> channel;
    // The call itself succeeds and hands back the world's last channel for the device in every
    // case, even when no result ever follows.
    EXPECT_EQ(buds->openRFCOMMChannelAsync(channel, 3, delegate), kIOReturnSuccess);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel, world().lastChannel(buds));
    EXPECT_EQ(delegate->events(), c.duringCall);
    env.runUntilIdle();
    EXPECT_EQ(delegate->events(), c.afterwards);
    EXPECT_TRUE(delegate->onMainThread());
  }
}

TEST_F(BluetoothTest, OpenCallCanFailAndChannelReadsOpenOnlyAfterASuccessfulResult) {
  sim::DeviceConfig config;
  config.open.callStatus = kIOReturnError;
  // With a failing call status and no channel handed back, the call returns the error, the
  // out-parameter stays null and no result ever reaches the delegate.
  config.open.handsBackChannel = false;
  auto buds = addBuds(config);
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  EXPECT_EQ(buds->openRFCOMMChannelAsync(channel, 3, delegate), kIOReturnError);
  EXPECT_EQ(channel, nullptr);
  env.runUntilIdle();
  EXPECT_TRUE(delegate->events().empty());

  config.open = {};
  // The second attempt answers after 0.3 virtual seconds with an MTU of 0. The channel exists at
  // once but reads closed until then: 0.2 seconds is too early and 0.4 is past the delay.
  config.open.resultDelay = 0.3;
  config.open.mtu = 0;
  world().updateConfig(buds, config);
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  EXPECT_FALSE(channel->isOpen());
  EXPECT_EQ(channel->getMTU(), 0);
  env.fastForwardBy(0.2);
  EXPECT_FALSE(channel->isOpen());
  env.fastForwardBy(0.2);
  EXPECT_TRUE(channel->isOpen());
  // The count includes the failed first call, so two calls give 2.
  EXPECT_EQ(world().openCallCount(buds), 2);
}

TEST_F(BluetoothTest, CallbacksComeOnTheRunLoopOfTheCallingThread) {
  auto buds = addBuds(connected());
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  // A thread serving its own run loop until cancelled.
  Semaphore ready;
  std::shared_ptr<RunLoop> loop;
  auto thread = Thread::make([&] {
    loop = RunLoop::current();
    auto port = RunLoopSource::makePort();
    loop->addSource(port, RunLoopMode::Default);
    // Signalled only after loop is set and the port source added, so the main thread's wait
    // guarantees loop is valid before work is posted to it.
    ready.signal();
    while (!Thread::current()->isCancelled()) loop->runUntil(kDistantFuture, RunLoopMode::Default);
    port->invalidate();
  });
  thread->start();
  ready.wait();
  // The open is issued from the worker's run loop, so its result is delivered on that loop and not
  // on the main thread.
  loop->perform([&] { buds->openRFCOMMChannelAsync(channel, 3, delegate); });
  env.runUntilIdle();
  EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open 0"}));
  EXPECT_FALSE(delegate->onMainThread());
  // Cancel first, then post stop. Stop makes runUntil return, the loop condition then sees the
  // cancellation, and the thread exits and invalidates its port.
  thread->cancel();
  loop->perform([loop] { loop->stop(); });
  env.runUntilIdle();
}

TEST_F(BluetoothTest, WritesCompleteUnderTestControlOrAreRefused) {
  sim::DeviceConfig config;
  config.connected = true;
  auto buds = addBuds(config);
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  env.runUntilIdle();

  const std::string first = "abc";
  const std::string second = "de";
  EXPECT_EQ(channel->writeAsync(first.data(), 3, reinterpret_cast<void*>(7)), kIOReturnSuccess);
  EXPECT_EQ(channel->writeAsync(second.data(), 2, reinterpret_cast<void*>(8)), kIOReturnSuccess);
  // Under the default manual completion, both writes stay pending in call order with their bytes
  // and refcons until the world completes them.
  auto pending = world().pendingWrites(channel);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(pending[1].refcon, reinterpret_cast<void*>(8));

  // completeWrite finishes the oldest pending write with the given status, and returns false once
  // none remain.
  EXPECT_TRUE(world().completeWrite(channel, 0));
  EXPECT_TRUE(world().completeWrite(channel, static_cast<IOReturn>(0xE0000001)));
  EXPECT_FALSE(world().completeWrite(channel));
  env.runUntilIdle();
  EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open 0", "write 7 0", "write 8 " + std::to_string(static_cast<IOReturn>(0xE0000001))}));
  // Only the write that completed with status 0 is recorded; the one completed with an error
  // status is not.
  EXPECT_EQ(world().completedWrites(channel), (std::vector<std::vector<std::uint8_t>>{{'a', 'b', 'c'}}));

  sim::RFCOMMWriteBehaviour refusing;
  // A refusal status is returned straight from writeAsync, and the refused write never becomes
  // pending.
  refusing.refusal = static_cast<IOReturn>(0xE00002E7);
  world().setWriteBehaviour(channel, refusing);
  EXPECT_EQ(channel->writeAsync(first.data(), 3, nullptr), static_cast<IOReturn>(0xE00002E7));
  EXPECT_TRUE(world().pendingWrites(channel).empty());
}

TEST_F(BluetoothTest, ImmediateWritesCompleteOnTheNextTurnAndEchoingBudsSendTheBytesBack) {
  sim::DeviceConfig config;
  config.connected = true;
  config.echo = true;
  // With echo and immediate completion, the write completes first and then the same bytes come
  // back as received data.
  config.write.completion = sim::WriteCompletion::Immediate;
  auto buds = addBuds(config);
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  env.runUntilIdle();
  const std::string bytes = "hi";
  channel->writeAsync(bytes.data(), 2, reinterpret_cast<void*>(1));
  env.runUntilIdle();
  EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open 0", "write 1 0", "data hi"}));
}

TEST_F(BluetoothTest, AnImmediateWriteCompletesInTheOneTurnAfterTheCall) {
  sim::DeviceConfig config;
  config.connected = true;
  config.write.completion = sim::WriteCompletion::Immediate;
  auto buds = addBuds(config);
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  env.runUntilIdle();
  const std::string bytes = "hi";
  ASSERT_EQ(channel->writeAsync(bytes.data(), 2, reinterpret_cast<void*>(1)), kIOReturnSuccess);
  EXPECT_EQ(delegate->events(), std::vector<std::string>{"open 0"});
  // Immediate means not during writeAsync: one turn of the current run loop delivers the
  // completion, and runReadyWork returns true because it ran work.
  EXPECT_TRUE(RunLoop::current()->runReadyWork());
  EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open 0", "write 1 0"}));
  EXPECT_TRUE(delegate->onMainThread());
}

TEST_F(BluetoothTest, CompletedWritesKeepTheLastChunksAndCountEveryOne) {
  sim::DeviceConfig config;
  config.connected = true;
  config.write.completion = sim::WriteCompletion::Immediate;
  auto buds = addBuds(config);
  std::shared_ptr<RFCOMMChannel> channel;
  buds->openRFCOMMChannelAsync(channel, 3, std::make_shared<RecordingDelegate>());
  env.runUntilIdle();
  // Three times the recorded limit plus five, so the kept chunks roll over several times.
  constexpr std::size_t kWrites = BluetoothWorld::kRecordedWrites * 3 + 5;
  for (std::size_t i = 0; i < kWrites; ++i) {
    // Chunk i holds 1 + i % 7 copies of the byte i, so sizes cycle from 1 to 7 and neighbouring
    // chunks differ.
    const std::vector<std::uint8_t> chunk(1 + i % 7, static_cast<std::uint8_t>(i));
    ASSERT_EQ(channel->writeAsync(chunk.data(), static_cast<std::uint16_t>(chunk.size()), nullptr), kIOReturnSuccess);
    env.runUntilIdle();
  }
  // A refused write and one that fails are in neither the chunks nor the counts.
  ASSERT_EQ(channel->writeAsync("z", 1, nullptr), kIOReturnSuccess);
  // "z" was queued while completion was immediate and still completes on the next run. "y" is made
  // under manual completion, stays pending and is then completed with an error status.
  world().setWriteBehaviour(channel, {sim::WriteCompletion::Manual, 0});
  ASSERT_EQ(channel->writeAsync("y", 1, nullptr), kIOReturnSuccess);
  env.runUntilIdle();
  ASSERT_TRUE(world().completeWrite(channel, static_cast<IOReturn>(0xE0000001)));

  std::vector<std::vector<std::uint8_t>> last;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < kWrites; ++i) {
    const std::vector<std::uint8_t> chunk(1 + i % 7, static_cast<std::uint8_t>(i));
    bytes += chunk.size();
    // Keeps the last kRecordedWrites - 1 chunks of the loop, leaving room for "z". For example, if
    // kRecordedWrites were 4 and kWrites 17, chunks 14, 15 and 16 are kept, since i + 3 >= 17
    // needs i >= 14.
    if (i + BluetoothWorld::kRecordedWrites - 1 >= kWrites) last.push_back(chunk);
  }
  last.push_back({'z'});
  EXPECT_EQ(world().completedWrites(channel), last);
  // Counts cover every successful write, not just the kept chunks: kWrites chunks plus "z", with
  // their bytes plus one.
  EXPECT_EQ(world().completedWriteCount(channel), kWrites + 1);
  EXPECT_EQ(world().completedByteCount(channel), bytes + 1);
}

TEST_F(BluetoothTest, ADeviceKeepsItsOpenChannelsAndTheLastClosedOnes) {
  sim::DeviceConfig config;
  config.connected = true;
  auto buds = addBuds(config);
  std::shared_ptr<RFCOMMChannel> first;
  buds->openRFCOMMChannelAsync(first, 3, std::make_shared<RecordingDelegate>());
  env.runUntilIdle();
  std::vector<std::shared_ptr<RFCOMMChannel>> closed;
  // Twice the recorded limit of channels are opened and closed, so the closed ones overflow what
  // the world keeps.
  for (std::size_t i = 0; i < BluetoothWorld::kRecordedChannels * 2; ++i) {
    std::shared_ptr<RFCOMMChannel> channel;
    buds->openRFCOMMChannelAsync(channel, 3, std::make_shared<RecordingDelegate>());
    env.runUntilIdle();
    channel->closeChannel();
    closed.push_back(channel);
  }
  std::shared_ptr<RFCOMMChannel> last;
  buds->openRFCOMMChannelAsync(last, 3, std::make_shared<RecordingDelegate>());
  env.runUntilIdle();

  // The expected list holds the first channel, kept because it is still open, then the last
  // kRecordedChannels - 1 closed channels, then the newly opened last one, in open order.
  std::vector<std::shared_ptr<RFCOMMChannel>> expected = {first};
  expected.insert(expected.end(), closed.end() - static_cast<std::ptrdiff_t>(BluetoothWorld::kRecordedChannels) + 1,
                  closed.end());
  expected.push_back(last);
  EXPECT_EQ(world().channels(buds), expected);
  EXPECT_EQ(world().lastChannel(buds), last);
  // The open first channel is still closed by a disconnect.
  world().setConnected(buds, false);
  EXPECT_FALSE(first->isOpen());
}

TEST_F(BluetoothTest, CloseReportsInlineLaterOrNeverAndMayLeaveTheChannelReadingOpen) {
  struct Case {
    const char* name;
    sim::RFCOMMCloseBehaviour close;
    bool closedDuringCall;
    bool closedAfterwards;
    bool openAfterwards;
  };
  const Case cases[] = {
      {"inline", {sim::ClosedCallback::Inline, false}, true, true, false},
      {"later", {sim::ClosedCallback::Later, false}, false, true, false},
      {"never, reads closed", {sim::ClosedCallback::Never, false}, false, false, false},
      {"never, stays open", {sim::ClosedCallback::Never, true}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world().reset();
    sim::DeviceConfig config;
    config.connected = true;
    config.close = c.close;
    auto buds = addBuds(config);
    auto delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RFCOMMChannel> channel;
    buds->openRFCOMMChannelAsync(channel, 3, delegate);
    env.runUntilIdle();
    channel->closeChannel();
    // True when the delegate's latest event is the close callback.
    auto closed = [&] { return delegate->events().back() == "closed"; };
    EXPECT_EQ(closed(), c.closedDuringCall);
    env.runUntilIdle();
    EXPECT_EQ(closed(), c.closedAfterwards);
    EXPECT_EQ(channel->isOpen(), c.openAfterwards);
    // In every case closeChannel reaches the world exactly once.
    EXPECT_EQ(world().closeCallCount(channel), 1);
  }
}

TEST_F(BluetoothTest, ConnectNotificationsDoNotReplayAndDisconnectOnesArePerDevice) {
  auto buds = addBuds(connected());
  sim::DeviceConfig otherConfig;
  otherConfig.name = "Other";
  auto other = world().addPairedDevice(otherConfig);
  std::vector<std::string> seen;
  auto connects = Device::registerForConnectNotifications(
      [&](const std::shared_ptr<UserNotification>&, const std::shared_ptr<Device>& d) { seen.push_back("up " + *d->name()); });
  auto budsGone = buds->registerForDisconnectNotification(
      [&](const std::shared_ptr<UserNotification>&, const std::shared_ptr<Device>& d) { seen.push_back("down " + *d->name()); });
  env.runUntilIdle();
  EXPECT_TRUE(seen.empty());  // the buds were already connected

  // Only Other's connect and the buds' disconnect are heard: Other's disconnect has no
  // registration of its own, and the disconnect observer is tied to the buds.
  world().setConnected(other, true);
  world().setConnected(other, false);
  world().setConnected(buds, false);
  env.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"up Other", "down Quillpods"}));
  EXPECT_EQ(world().disconnectRegistrationCount(buds), 1);

  // After both registrations are removed, further changes add nothing and both registration counts
  // return to 0.
  budsGone->unregister();
  connects->unregister();
  world().setConnected(buds, true);
  world().setConnected(buds, false);
  env.runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(world().connectRegistrationCount(), 0);
  EXPECT_EQ(world().disconnectRegistrationCount(buds), 0);
}

TEST_F(BluetoothTest, DisconnectingTheDeviceClosesItsOpenChannels) {
  auto buds = addBuds(connected());
  auto delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<RFCOMMChannel> channel;
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  env.runUntilIdle();
  // The device reads disconnected and its channel closed as soon as closeConnection returns, while
  // the closed callback arrives only on a later turn.
  EXPECT_EQ(buds->closeConnection(), kIOReturnSuccess);
  EXPECT_FALSE(buds->isConnected());
  EXPECT_FALSE(channel->isOpen());
  env.runUntilIdle();
  EXPECT_EQ(delegate->events(), (std::vector<std::string>{"open 0", "closed"}));
  EXPECT_EQ(world().closeConnectionCount(buds), 1);
}

class RecordingPage final : public DeviceConnectionDelegate {
 public:
  void connectionComplete(const std::shared_ptr<Device>& device, IOReturn status) override {
    // Records whether the device read as connected at the moment of the callback, together with
    // the status.
    results.emplace_back(device->isConnected(), status);
  }
  std::vector<std::pair<bool, IOReturn>> results;
};

TEST_F(BluetoothTest, PageAnswersOnceAfterItsDelayOrNeverOrFailsAtTheCall) {
  sim::DeviceConfig pageConfig;
  // The page result arrives once after 1.5 virtual seconds: nothing at 1.4, and by 1.6 the device
  // is connected with status 0.
  pageConfig.page.delay = 1.5;
  auto buds = addBuds(pageConfig);
  auto page = std::make_shared<RecordingPage>();
  EXPECT_EQ(buds->openConnection(page, 16000, false), kIOReturnSuccess);
  env.fastForwardBy(1.4);
  EXPECT_TRUE(page->results.empty());
  env.fastForwardBy(0.2);
  EXPECT_EQ(page->results, (std::vector<std::pair<bool, IOReturn>>{{true, 0}}));

  world().setConnected(buds, false);
  auto config = world().config(buds);
  // A page that never answers leaves the device disconnected with no callback, even after 60
  // seconds.
  config.page.answers = false;
  world().updateConfig(buds, config);
  auto silent = std::make_shared<RecordingPage>();
  buds->openConnection(silent, 16000, false);
  env.fastForwardBy(60);
  EXPECT_TRUE(silent->results.empty());
  EXPECT_FALSE(buds->isConnected());

  config.page.callStatus = kIOReturnError;
  world().updateConfig(buds, config);
  // A failing call status comes back from openConnection itself, and the count includes all three
  // attempts.
  EXPECT_EQ(buds->openConnection(silent, 16000, false), kIOReturnError);
  EXPECT_EQ(world().pageCallCount(buds), 3);
}

TEST_F(BluetoothTest, AttachmentSlotKeepsItsValueAliveWithTheChannel) {
  auto buds = addBuds(connected());
  std::shared_ptr<RFCOMMChannel> channel;
  auto delegate = std::make_shared<RecordingDelegate>();
  buds->openRFCOMMChannelAsync(channel, 3, delegate);
  // The key is matched by address, so a static object gives a stable, distinct key.
  static const int kKey = 0;
  std::weak_ptr<RecordingDelegate> weak = delegate;
  // The channel holds a strong reference, so dropping the test's own pointer leaves the delegate
  // alive.
  channel->setAssociatedObject(&kKey, delegate);
  delegate.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(channel->associatedObject(&kKey).get(), weak.lock().get());
  // Setting nullptr under the same key releases that reference, so the delegate is freed and the
  // slot reads empty.
  channel->setAssociatedObject(&kKey, nullptr);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(channel->associatedObject(&kKey), nullptr);
}

}  // namespace
}  // namespace platform::bluetooth
