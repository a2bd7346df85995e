/*
 * Creates a controller around a new updater made with the given delegate, starting it at once when
 * asked. The user-initiated check and the later start are passed straight to that updater.
 */
#include "platform/update/StandardUpdaterController.h"

#include <utility>

#include "platform/update/Updater.h"

namespace platform::update {

std::shared_ptr<StandardUpdaterController> StandardUpdaterController::make(
    bool startingUpdater, std::weak_ptr<UpdaterDelegate> updaterDelegate, std::nullptr_t) {
  auto controller = std::make_shared<StandardUpdaterController>(Key(), Updater::make(std::move(updaterDelegate)));
  if (startingUpdater) controller->startUpdater();
  return controller;
}

StandardUpdaterController::StandardUpdaterController(Key, std::shared_ptr<Updater> updater)
    : updater_(std::move(updater)) {}

void StandardUpdaterController::startUpdater() { updater_->startUpdater(); }

// The sender is ignored; every call triggers the same check.
void StandardUpdaterController::checkForUpdates(const runtime::Id&) { updater_->checkForUpdates(); }

}  // namespace platform::update
