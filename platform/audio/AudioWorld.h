#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioObject.h"

namespace platform::sim {

struct AudioDeviceConfig {
  std::optional<std::string> name;
  std::uint32_t transportType = audio::kAudioDeviceTransportTypeBuiltIn;
  std::uint32_t outputStreamCount = 1;  // 0: an input-only device
  // Non-zero: that read fails with this status.
  audio::OSStatus transportReadStatus = 0;
  audio::OSStatus streamsSizeStatus = 0;
  audio::OSStatus nameReadStatus = 0;
  bool operator==(const AudioDeviceConfig&) const = default;
};

// The simulated audio device list that tests and the host simulator drive.
class AudioWorld {
 public:
  static AudioWorld& shared();

  // No devices, no listeners, no failures.
  void reset();
  // Adding, removing or changing a device notifies the device-list listeners.
  audio::AudioObjectID addDevice(AudioDeviceConfig config);
  void removeDevice(audio::AudioObjectID id);
  void updateDevice(audio::AudioObjectID id, AudioDeviceConfig config);

  // Failures of the device list itself and of listener registration.
  void setDeviceListSizeStatus(audio::OSStatus status);
  void setDeviceListReadStatus(audio::OSStatus status);
  void setListenerRegistrationStatus(audio::OSStatus status);
  int listenerCount() const;

 private:
  AudioWorld();
  class Impl;
  std::unique_ptr<Impl> impl_;

  friend audio::OSStatus audio::getPropertyDataSize(audio::AudioObjectID, const audio::PropertyAddress&,
                                                    std::uint32_t&);
  friend audio::OSStatus audio::getPropertyData(audio::AudioObjectID, const audio::PropertyAddress&,
                                                std::vector<audio::AudioObjectID>&);
  friend audio::OSStatus audio::getPropertyData(audio::AudioObjectID, const audio::PropertyAddress&, std::uint32_t&);
  friend audio::OSStatus audio::getPropertyData(audio::AudioObjectID, const audio::PropertyAddress&,
                                                std::optional<std::string>&);
  friend audio::OSStatus audio::addPropertyListenerBlock(audio::AudioObjectID, const audio::PropertyAddress&,
                                                         std::shared_ptr<Queue>,
                                                         std::shared_ptr<audio::PropertyListenerBlock>);
  friend audio::OSStatus audio::removePropertyListenerBlock(audio::AudioObjectID, const audio::PropertyAddress&,
                                                            const std::shared_ptr<Queue>&,
                                                            const std::shared_ptr<audio::PropertyListenerBlock>&);
};

}  // namespace platform::sim
