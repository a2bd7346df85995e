#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge_protocol/SPPBridgeDeviceInfo.h"
#include "platform/audio/AudioObject.h"

namespace platform {
class Timer;
}

namespace earlink::bridge {

class MacSPPBridge;

// The Bluetooth stack can end up reporting the earbuds, and so their serial
// link, as disconnected while they still play as an audio output; the bridge
// then cannot reconnect until the service process is replaced. The detector
// watches for that: on every change of the system's audio device list (or
// every 30 s when it cannot watch the list) it runs a short burst of checks
// comparing the bridge's view with CoreAudio's, and after three mismatches in
// a row it reports a suspected wedge.
//
// Main thread only: the listener is called on the main queue, both timers
// run on the main run loop, and its owner calls in from the main queue.
class SPPBridgeWedgeDetector final : public std::enable_shared_from_this<SPPBridgeWedgeDetector> {
 public:
  using ReportAction = std::function<void(const std::string& reason)>;
  using ScanAction = std::function<void(const SPPBridgeDeviceList& devices)>;

  static constexpr int kChecksPerBurst = 11;
  static constexpr double kCheckInterval = 1.0;
  static constexpr int kMismatchesForWedge = 3;
  static constexpr double kFallbackPeriod = 30.0;

  // Shared ownership because the listener and the timers hold it weakly.
  static std::shared_ptr<SPPBridgeWedgeDetector> make(std::shared_ptr<MacSPPBridge> bridge, ReportAction report);
  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class SPPBridgeWedgeDetector;
  };
  SPPBridgeWedgeDetector(Key, std::shared_ptr<MacSPPBridge> bridge, ReportAction report);
  // Invalidates both timers and removes the audio listener.
  ~SPPBridgeWedgeDetector();
  SPPBridgeWedgeDetector(const SPPBridgeWedgeDetector&) = delete;
  SPPBridgeWedgeDetector& operator=(const SPPBridgeWedgeDetector&) = delete;

  // Begins watching; only the first call does anything.
  void start();

  // Called with the device list of every check that gets that far.
  void setOnScan(ScanAction onScan);
  // The owner clears the count whenever a channel opens.
  void setMismatchCount(int count) { mismatchCount_ = count; }
  int mismatchCount() const { return mismatchCount_; }
  int checksRemaining() const { return checksRemaining_; }
  bool isBurstRunning() const { return confirmationTimer_ != nullptr; }

 private:
  void beginBurst();
  void check();
  void finish();

  const std::shared_ptr<MacSPPBridge> bridge_;
  const ReportAction report_;
  ScanAction onScan_;
  bool started_ = false;
  std::shared_ptr<platform::audio::PropertyListenerBlock> listener_;
  std::shared_ptr<platform::Timer> confirmationTimer_;
  std::shared_ptr<platform::Timer> fallbackTimer_;
  int checksRemaining_ = 0;
  int mismatchCount_ = 0;
};

}  // namespace earlink::bridge
