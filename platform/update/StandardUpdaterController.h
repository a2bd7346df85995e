#pragma once

#include <cstddef>
#include <memory>

#include "platform/runtime/Object.h"

namespace platform::update {

class Updater;
class UpdaterDelegate;

// The framework's standard controller: owns an updater and offers the
// user-initiated check. Made on the main thread.
class StandardUpdaterController {
 public:
  // With `startingUpdater` NO the updater waits for startUpdater(). The
  // framework's user interface is its own; it takes no delegate here.
  static std::shared_ptr<StandardUpdaterController> make(bool startingUpdater,
                                                         std::weak_ptr<UpdaterDelegate> updaterDelegate,
                                                         std::nullptr_t userDriverDelegate);

  void startUpdater();
  const std::shared_ptr<Updater>& updater() const { return updater_; }
  // The action of a "Check for Updates…" item.
  void checkForUpdates(const runtime::Id& sender);

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class StandardUpdaterController;
  };
  StandardUpdaterController(Key, std::shared_ptr<Updater> updater);

 private:
  const std::shared_ptr<Updater> updater_;
};

}  // namespace platform::update
