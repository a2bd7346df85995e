#pragma once

#include <memory>

namespace platform::bluetooth {

// The machine's Bluetooth controller.
class HostController {
 public:
  // nullptr when the machine has none. Safe from any thread.
  static std::shared_ptr<HostController> defaultController();

  // kPowerStateOn or kPowerStateOff.
  int powerState() const;
};

}  // namespace platform::bluetooth
