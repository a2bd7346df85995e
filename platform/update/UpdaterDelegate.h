#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/update/UpdateError.h"
#include "platform/update/UpdateItem.h"

namespace platform::update {

class Updater;

// The name under which runtime classes adopt this protocol.
inline constexpr const char* kUpdaterDelegateProtocolName = "UpdaterDelegate";

// What the framework asks and tells its updater's delegate during an update
// cycle, in this order: allowed channels, feed address, then for a found
// update whether to download its release notes, that it was found and, when
// the user installs it, that it is about to be downloaded, or that none was
// found; last, that the cycle finished. Every call comes on the framework's
// own thread, never on the main thread. The defaults are the framework's own
// behaviour.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;

  virtual std::set<std::string> allowedChannels(Updater&) { return {}; }
  // None: the feed address the application's bundle names.
  virtual std::optional<std::string> feedAddress(Updater&) { return std::nullopt; }
  virtual bool shouldDownloadReleaseNotes(Updater&, const UpdateItem&) { return true; }
  virtual void willDownloadUpdate(Updater&, const UpdateItem&) {}
  virtual void didFindValidUpdate(Updater&, const UpdateItem&) {}
  virtual void didNotFindUpdate(Updater&, const std::optional<UpdateError>&) {}
  virtual void didFinishUpdateCycle(Updater&, UpdateCheck, const std::optional<UpdateError>&) {}
};

}  // namespace platform::update
