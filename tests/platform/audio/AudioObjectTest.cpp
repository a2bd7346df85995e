/*
 * Checks the simulated audio-object property API against devices staged in the shared AudioWorld.
 * It covers the system device list, per-device transport type, output stream size and name,
 * injected failure statuses, and listener blocks delivered on a queue. A status of 0 means
 * success, and any status configured in the world is returned as is. The world is reset around
 * each test so device IDs and injected statuses do not carry over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioObject.h"
#include "platform/audio/AudioWorld.h"
#include "platform/testing/Environment.h"

namespace platform::audio {
namespace {

using sim::AudioDeviceConfig;
using sim::AudioWorld;

const PropertyAddress kDevices{kAudioHardwarePropertyDevices};
const PropertyAddress kTransport{kAudioDevicePropertyTransportType};
const PropertyAddress kOutputStreams{kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput};
const PropertyAddress kName{kAudioObjectPropertyName};

class AudioObjectTest : public ::testing::Test {
 protected:
  AudioObjectTest() { AudioWorld::shared().reset(); }
  ~AudioObjectTest() override { AudioWorld::shared().reset(); }
  testing::Environment env;
};

TEST_F(AudioObjectTest, FourCharCodesMatchTheFrameworkValues) {
  EXPECT_EQ(kAudioDeviceTransportTypeBluetooth, 0x626C7565u);
  EXPECT_EQ(kAudioDeviceTransportTypeBluetoothLE, 0x626C6561u);
}

TEST_F(AudioObjectTest, DeviceListAndPropertiesReadBackAsConfigured) {
  auto& world = AudioWorld::shared();
  // The third config field is the stream count, which drives the size reported for kOutputStreams
  // below.
  const AudioObjectID buds = world.addDevice({"Quillpods", kAudioDeviceTransportTypeBluetooth, 2});
  const AudioObjectID mic = world.addDevice({"Mic", kAudioDeviceTransportTypeUSB, 0});

  std::uint32_t size = 0;
  ASSERT_EQ(getPropertyDataSize(kAudioObjectSystemObject, kDevices, size), 0);
  // Two devices give 8 bytes, so the list is reported at 4 bytes per ID, in the order the devices
  // were added.
  EXPECT_EQ(size, 8u);
  std::vector<AudioObjectID> ids;
  ASSERT_EQ(getPropertyData(kAudioObjectSystemObject, kDevices, ids), 0);
  EXPECT_EQ(ids, (std::vector<AudioObjectID>{buds, mic}));

  std::uint32_t transport = 0;
  EXPECT_EQ(getPropertyData(buds, kTransport, transport), 0);
  EXPECT_EQ(transport, kAudioDeviceTransportTypeBluetooth);
  EXPECT_EQ(getPropertyDataSize(buds, kOutputStreams, size), 0);
  // Two output streams also give 8 bytes. The mic with zero streams reports a size of 0 rather
  // than failing.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(getPropertyDataSize(mic, kOutputStreams, size), 0);
  EXPECT_EQ(size, 0u);
  std::optional<std::string> name;
  EXPECT_EQ(getPropertyData(buds, kName, name), 0);
  EXPECT_EQ(name, "Quillpods");
  EXPECT_NE(getPropertyData(999, kName, name), 0);
}

TEST_F(AudioObjectTest, EachReadCanBeMadeToFail) {
  auto& world = AudioWorld::shared();
  AudioDeviceConfig broken{"Quillpods", kAudioDeviceTransportTypeBluetooth, 1};
  // Each status applies only to its own property, so the three reads fail distinctly with -1, -2
  // and -3.
  broken.transportReadStatus = -1;
  broken.streamsSizeStatus = -2;
  broken.nameReadStatus = -3;
  const AudioObjectID id = world.addDevice(broken);
  std::uint32_t value = 0;
  std::optional<std::string> name;
  EXPECT_EQ(getPropertyData(id, kTransport, value), -1);
  EXPECT_EQ(getPropertyDataSize(id, kOutputStreams, value), -2);
  EXPECT_EQ(getPropertyData(id, kName, name), -3);

  // The device list's size read and data read fail independently, each with its own injected
  // status.
  world.setDeviceListSizeStatus(-4);
  EXPECT_EQ(getPropertyDataSize(kAudioObjectSystemObject, kDevices, value), -4);
  world.setDeviceListReadStatus(-5);
  std::vector<AudioObjectID> ids;
  EXPECT_EQ(getPropertyData(kAudioObjectSystemObject, kDevices, ids), -5);
}

TEST_F(AudioObjectTest, ListenersHearDeviceListChangesOnTheirQueueUntilRemoved) {
  auto& world = AudioWorld::shared();
  std::atomic<int> calls{0};
  std::atomic<bool> onMain{true};
  auto block = std::make_shared<PropertyListenerBlock>([&](const std::vector<PropertyAddress>& changed) {
    calls++;
    onMain = onMain && Thread::isMainThread() && changed == std::vector<PropertyAddress>{kDevices};
  });
  ASSERT_EQ(addPropertyListenerBlock(kAudioObjectSystemObject, kDevices, Queue::main(), block), 0);
  const AudioObjectID id = world.addDevice({"A"});
  world.removeDevice(id);
  // Delivery is queued on the main queue, so nothing is heard until the environment runs. One call
  // for the addition and one for the removal give 2.
  env.runUntilIdle();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(onMain);

  // Removal goes by the very block that was added.
  auto lookalike = std::make_shared<PropertyListenerBlock>(*block);
  // A copy wraps the same callable but is a different object, so removing it fails with a nonzero
  // status.
  EXPECT_NE(removePropertyListenerBlock(kAudioObjectSystemObject, kDevices, Queue::main(), lookalike), 0);
  EXPECT_EQ(removePropertyListenerBlock(kAudioObjectSystemObject, kDevices, Queue::main(), block), 0);
  world.addDevice({"B"});
  env.runUntilIdle();
  // After removal, adding device B is not heard and the count stays at 2.
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(AudioObjectTest, ListenerRegistrationCanFail) {
  AudioWorld::shared().setListenerRegistrationStatus(-10);
  auto block = std::make_shared<PropertyListenerBlock>([](const std::vector<PropertyAddress>&) {});
  EXPECT_EQ(addPropertyListenerBlock(kAudioObjectSystemObject, kDevices, Queue::main(), block), -10);
  // A failed registration leaves no listener behind.
  EXPECT_EQ(AudioWorld::shared().listenerCount(), 0);
}

}  // namespace
}  // namespace platform::audio
