// The simulated audio hardware behind the property calls.
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/AudioObject.h"
#include "platform/audio/AudioWorld.h"

namespace platform::sim {

class AudioWorld::Impl {
 public:
  // One registration: the object and address it was added for, plus the queue and block it is
  // called on. Removal matches all four.
  struct Listener {
    audio::AudioObjectID object;
    audio::PropertyAddress address;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<audio::PropertyListenerBlock> block;
  };

  mutable std::mutex mutex;
  // Ids grow from nextID, so iteration order is also the order of addition.
  std::map<audio::AudioObjectID, AudioDeviceConfig> devices;  // ordered by id: the list order
  // Reset to 100 only by reset(); until then ids are not reused, even after removeDevice.
  audio::AudioObjectID nextID = 100;
  // A nonzero status is returned in place of the data by the matching call; 0 means answer
  // normally.
  audio::OSStatus listSizeStatus = 0;
  audio::OSStatus listReadStatus = 0;
  audio::OSStatus registrationStatus = 0;
  std::vector<Listener> listeners;

  // Tells the device-list listeners, each on its queue, outside the lock.
  void deviceListChanged() {
    const audio::PropertyAddress changed{audio::kAudioHardwarePropertyDevices};
    std::vector<Listener> targets;
    {
      std::lock_guard guard(mutex);
      for (const auto& l : listeners) {
        // Only listeners on the system object for the devices selector are told; the scope and
        // element of their address are not compared.
        if (l.object == audio::kAudioObjectSystemObject && l.address.selector == changed.selector) {
          targets.push_back(l);
        }
      }
    }
    for (auto& target : targets) {
      // Each block gets a one-element list holding the devices address. Each target was copied, so
      // its block stays alive until the queued call runs, even if it is removed meanwhile.
      target.queue->async([block = target.block, changed] { (*block)({changed}); });
    }
  }
};

AudioWorld& AudioWorld::shared() {
  static auto* const world = new AudioWorld();
  return *world;
}

AudioWorld::AudioWorld() : impl_(std::make_unique<Impl>()) {}

void AudioWorld::reset() {
  // Declared before the guard, so it is destroyed after the lock is released, and dropped blocks
  // and queues are freed outside the mutex.
  std::vector<Impl::Listener> dropped;  // released after the lock
  std::lock_guard guard(impl_->mutex);
  impl_->devices.clear();
  impl_->nextID = 100;
  impl_->listSizeStatus = 0;
  impl_->listReadStatus = 0;
  impl_->registrationStatus = 0;
  dropped.swap(impl_->listeners);
}

audio::AudioObjectID AudioWorld::addDevice(AudioDeviceConfig config) {
  audio::AudioObjectID id;
  {
    std::lock_guard guard(impl_->mutex);
    // Example: after reset, the first two devices get ids 100 and 101.
    id = impl_->nextID++;
    impl_->devices.emplace(id, std::move(config));
  }
  impl_->deviceListChanged();
  return id;
}

void AudioWorld::removeDevice(audio::AudioObjectID id) {
  {
    std::lock_guard guard(impl_->mutex);
    // An unknown id posts nothing.
    if (impl_->devices.erase(id) == 0) return;
  }
  impl_->deviceListChanged();
}

void AudioWorld::updateDevice(audio::AudioObjectID id, AudioDeviceConfig config) {
  {
    std::lock_guard guard(impl_->mutex);
    auto it = impl_->devices.find(id);
    if (it == impl_->devices.end()) return;
    it->second = std::move(config);
  }
  // Any update, even one that changes only the name or transport, is announced as a device-list
  // change.
  impl_->deviceListChanged();
}

void AudioWorld::setDeviceListSizeStatus(audio::OSStatus status) {
  std::lock_guard guard(impl_->mutex);
  impl_->listSizeStatus = status;
}

void AudioWorld::setDeviceListReadStatus(audio::OSStatus status) {
  std::lock_guard guard(impl_->mutex);
  impl_->listReadStatus = status;
}

void AudioWorld::setListenerRegistrationStatus(audio::OSStatus status) {
  std::lock_guard guard(impl_->mutex);
  impl_->registrationStatus = status;
}

int AudioWorld::listenerCount() const {
  std::lock_guard guard(impl_->mutex);
  return static_cast<int>(impl_->listeners.size());
}

}  // namespace platform::sim

namespace platform::audio {

OSStatus getPropertyDataSize(AudioObjectID object, const PropertyAddress& address, std::uint32_t& size) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::lock_guard guard(impl.mutex);
  if (object == kAudioObjectSystemObject) {
    if (address.selector != kAudioHardwarePropertyDevices) return kAudioHardwareUnknownPropertyError;
    if (impl.listSizeStatus != 0) return impl.listSizeStatus;
    // Example: three devices give 3 * sizeof(AudioObjectID) bytes.
    size = static_cast<std::uint32_t>(impl.devices.size() * sizeof(AudioObjectID));
    return kAudioHardwareNoError;
  }
  auto it = impl.devices.find(object);
  if (it == impl.devices.end()) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioDevicePropertyStreams) return kAudioHardwareUnknownPropertyError;
  if (it->second.streamsSizeStatus != 0) return it->second.streamsSizeStatus;
  // Only the output scope counts streams; any other scope reports size 0 without an error.
  const std::uint32_t streams = address.scope == kAudioObjectPropertyScopeOutput ? it->second.outputStreamCount : 0;
  size = streams * static_cast<std::uint32_t>(sizeof(std::uint32_t));
  return kAudioHardwareNoError;
}

OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::vector<AudioObjectID>& ids) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::lock_guard guard(impl.mutex);
  if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioHardwarePropertyDevices) return kAudioHardwareUnknownPropertyError;
  if (impl.listReadStatus != 0) return impl.listReadStatus;
  ids.clear();
  // Ascending id order, which is also the order of addition.
  for (const auto& [id, config] : impl.devices) ids.push_back(id);
  return kAudioHardwareNoError;
}

OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::uint32_t& value) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::lock_guard guard(impl.mutex);
  auto it = impl.devices.find(object);
  if (it == impl.devices.end()) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioDevicePropertyTransportType) return kAudioHardwareUnknownPropertyError;
  if (it->second.transportReadStatus != 0) return it->second.transportReadStatus;
  value = it->second.transportType;
  return kAudioHardwareNoError;
}

OSStatus getPropertyData(AudioObjectID object, const PropertyAddress& address, std::optional<std::string>& text) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::lock_guard guard(impl.mutex);
  auto it = impl.devices.find(object);
  if (it == impl.devices.end()) return kAudioHardwareBadObjectError;
  if (address.selector != kAudioObjectPropertyName) return kAudioHardwareUnknownPropertyError;
  if (it->second.nameReadStatus != 0) return it->second.nameReadStatus;
  text = it->second.name;
  return kAudioHardwareNoError;
}

OSStatus addPropertyListenerBlock(AudioObjectID object, const PropertyAddress& address, std::shared_ptr<Queue> queue,
                                  std::shared_ptr<PropertyListenerBlock> listener) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::lock_guard guard(impl.mutex);
  // The scripted registration status is checked before the arguments.
  if (impl.registrationStatus != 0) return impl.registrationStatus;
  // A null queue, a null block or an empty block is refused.
  if (!queue || !listener || !*listener) return kAudioHardwareUnknownPropertyError;
  // Duplicates are kept: registering the same pair twice gives two entries and two calls per
  // change.
  impl.listeners.push_back({object, address, std::move(queue), std::move(listener)});
  return kAudioHardwareNoError;
}

OSStatus removePropertyListenerBlock(AudioObjectID object, const PropertyAddress& address,
                                     const std::shared_ptr<Queue>& queue,
                                     const std::shared_ptr<PropertyListenerBlock>& listener) {
  auto& impl = *sim::AudioWorld::shared().impl_;
  std::vector<sim::AudioWorld::Impl::Listener> removed;  // released after the lock
  std::lock_guard guard(impl.mutex);
  // Only the first matching entry is removed, and queue and block match by pointer identity.
  auto it = std::find_if(impl.listeners.begin(), impl.listeners.end(), [&](const auto& l) {
    return l.object == object && l.address == address && l.queue == queue && l.block == listener;
  });
  if (it == impl.listeners.end()) return kAudioHardwareUnknownPropertyError;
  removed.push_back(std::move(*it));
  impl.listeners.erase(it);
  return kAudioHardwareNoError;
}

}  // namespace platform::audio
