/*
 * Detects a stuck state: the system audio device list offers a bridge device as a Bluetooth output
 * while the bridge reads none connected. It reports that through report_. Changes to the audio
 * device list, or a periodic fallback timer if listening fails, start a burst of kChecksPerBurst
 * checks paced by confirmationTimer_ on the main run loop. A connected bridge, a device that reads
 * connected, or no name match resets mismatchCount_. kMismatchesForWedge matches in a row report
 * and end the burst. finish stops the timer once the burst's checks are used up.
 */
#include "bridge_service/SPPBridgeWedgeDetector.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bridge_service/MacSPPBridge.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace earlink::bridge {

namespace audio = platform::audio;

namespace {

constexpr std::string_view kWedgeReason =
    "CoreAudio lists the buds as a connected output while IOBluetooth reports them disconnected";

const audio::PropertyAddress kDeviceListAddress{audio::kAudioHardwarePropertyDevices,
                                                audio::kAudioObjectPropertyScopeGlobal,
                                                audio::kAudioObjectPropertyElementMain};

bool isBluetoothTransport(std::uint32_t transport) {
  // Both classic and LE Bluetooth transports count.
  return transport == audio::kAudioDeviceTransportTypeBluetooth ||
         transport == audio::kAudioDeviceTransportTypeBluetoothLE;
}

// Names of the Bluetooth devices CoreAudio offers as outputs, in list order.
// A failed read leaves that device out, or the whole list empty.
std::vector<std::string> bluetoothAudioOutputNames() {
  std::vector<std::string> names;
  std::uint32_t size = 0;
  if (audio::getPropertyDataSize(audio::kAudioObjectSystemObject, kDeviceListAddress, size) != 0 || size == 0) {
    return names;
  }
  std::vector<audio::AudioObjectID> ids;
  if (audio::getPropertyData(audio::kAudioObjectSystemObject, kDeviceListAddress, ids) != 0) return names;
  // Trimmed to the size the first query reported.
  ids.resize(std::min<std::size_t>(ids.size(), size / sizeof(audio::AudioObjectID)));

  for (const audio::AudioObjectID id : ids) {
    std::uint32_t transport = 0;
    if (audio::getPropertyData(id, {audio::kAudioDevicePropertyTransportType}, transport) != 0) transport = 0;
    if (!isBluetoothTransport(transport)) continue;

    // A keyboard or a microphone-only headset is no output.
    std::uint32_t streamsSize = 0;
    const audio::PropertyAddress outputStreams{audio::kAudioDevicePropertyStreams,
                                               audio::kAudioObjectPropertyScopeOutput,
                                               audio::kAudioObjectPropertyElementMain};
    // A device without output streams is not an output.
    if (audio::getPropertyDataSize(id, outputStreams, streamsSize) != 0 || streamsSize == 0) continue;

    std::optional<std::string> name;
    if (audio::getPropertyData(id, {audio::kAudioObjectPropertyName}, name) != 0 || !name) continue;
    names.push_back(std::move(*name));
  }
  return names;
}

// "isConnected" counts when it holds a true boolean or a non-zero number.
bool readsConnected(const SPPBridgeDeviceInfo& device) {
  const auto* value = platform::plist::member(device, SPPBridgeDeviceInfoKey::isConnected);
  // A missing key or an unexpected type reads as disconnected.
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

}  // namespace

std::shared_ptr<SPPBridgeWedgeDetector> SPPBridgeWedgeDetector::make(std::shared_ptr<MacSPPBridge> bridge,
                                                                     ReportAction report) {
  // weak_from_this in start and beginBurst needs shared ownership, which make provides.
  return std::make_shared<SPPBridgeWedgeDetector>(Key(), std::move(bridge), std::move(report));
}

SPPBridgeWedgeDetector::SPPBridgeWedgeDetector(Key, std::shared_ptr<MacSPPBridge> bridge, ReportAction report)
    : bridge_(std::move(bridge)), report_(std::move(report)), onScan_([](const SPPBridgeDeviceList&) {}) {}

SPPBridgeWedgeDetector::~SPPBridgeWedgeDetector() {
  if (confirmationTimer_) confirmationTimer_->invalidate();
  if (fallbackTimer_) fallbackTimer_->invalidate();
  if (listener_) {
    // Removed only when registration succeeded, since listener_ is set only then.
    audio::removePropertyListenerBlock(audio::kAudioObjectSystemObject, kDeviceListAddress,
                                       platform::Queue::main(), listener_);
  }
}

void SPPBridgeWedgeDetector::setOnScan(ScanAction onScan) {
  // A null action is replaced by a no-op.
  onScan_ = onScan ? std::move(onScan) : ScanAction([](const SPPBridgeDeviceList&) {});
}

void SPPBridgeWedgeDetector::start() {
  if (started_) return;
  started_ = true;

  std::weak_ptr<SPPBridgeWedgeDetector> weakSelf = weak_from_this();
  auto listener = std::make_shared<audio::PropertyListenerBlock>([weakSelf](const auto&) {
    if (auto self = weakSelf.lock()) self->beginBurst();
  });
  const audio::OSStatus status = audio::addPropertyListenerBlock(
      audio::kAudioObjectSystemObject, kDeviceListAddress, platform::Queue::main(), listener);
  // Without change notifications, bursts start on a fixed period instead.
  if (status != 0) {
    platform::nslog("[SPPBridgeWedgeDetector] could not watch CoreAudio device changes: {}; checking every 30 seconds",
                    status);
    fallbackTimer_ = platform::Timer::make(platform::uptime() + kFallbackPeriod, kFallbackPeriod, [weakSelf] {
      if (auto self = weakSelf.lock()) self->beginBurst();
    });
    platform::RunLoop::main()->addTimer(fallbackTimer_, platform::RunLoopMode::Default);
  } else {
    listener_ = std::move(listener);
  }

  // One burst runs at start without waiting for a change.
  beginBurst();
}

void SPPBridgeWedgeDetector::beginBurst() {
  // A change during a burst restarts its count.
  checksRemaining_ = kChecksPerBurst;
  // A running burst is only refilled; its timer keeps the pace.
  if (confirmationTimer_) return;

  std::weak_ptr<SPPBridgeWedgeDetector> weakSelf = weak_from_this();
  confirmationTimer_ = platform::Timer::make(platform::uptime() + kCheckInterval, kCheckInterval, [weakSelf] {
    if (auto self = weakSelf.lock()) self->check();
  });
  platform::RunLoop::main()->addTimer(confirmationTimer_, platform::RunLoopMode::Default);
  // The first check runs now; the timer runs the rest.
  check();
}

void SPPBridgeWedgeDetector::check() {
  // Decremented first, so a burst of N runs the immediate check plus N-1 timer checks unless
  // refilled.
  --checksRemaining_;

  if (bridge_->isBridgeConnected()) {
    mismatchCount_ = 0;
    finish();
    return;
  }

  const SPPBridgeDeviceList devices = bridge_->bridgeAvailableDevices();
  onScan_(devices);

  if (std::any_of(devices.begin(), devices.end(), readsConnected)) {
    mismatchCount_ = 0;
    finish();
    return;
  }

  std::vector<std::string> deviceNames;
  for (const auto& device : devices) {
    if (auto name = deviceInfoName(device)) deviceNames.push_back(std::move(*name));
  }
  const std::vector<std::string> outputNames = bluetoothAudioOutputNames();
  // Names must match exactly between the bridge's list and the audio outputs.
  const bool listedAsOutput = std::any_of(deviceNames.begin(), deviceNames.end(), [&](const std::string& name) {
    return std::find(outputNames.begin(), outputNames.end(), name) != outputNames.end();
  });

  if (listedAsOutput) {
    ++mismatchCount_;
    platform::nslog("[SPPBridgeWedgeDetector] CoreAudio lists the buds, but IOBluetooth reads disconnected ({}/{})",
                    mismatchCount_, kMismatchesForWedge);
    if (mismatchCount_ >= kMismatchesForWedge) {
      // Ends the burst after a report. finish then resets the count, so another report needs a
      // fresh run of mismatches.
      checksRemaining_ = 0;
      report_(std::string(kWedgeReason));
    }
    finish();
    return;
  }

  mismatchCount_ = 0;
  finish();
}

void SPPBridgeWedgeDetector::finish() {
  // Mid-burst, the timer and mismatchCount_ are kept.
  if (checksRemaining_ > 0) return;
  if (confirmationTimer_) {
    confirmationTimer_->invalidate();
    confirmationTimer_.reset();
  }
  mismatchCount_ = 0;
}

}  // namespace earlink::bridge
