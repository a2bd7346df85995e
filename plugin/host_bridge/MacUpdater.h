#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/runtime/Object.h"
#include "platform/update/UpdaterDelegate.h"
#include "plugin/host_bridge/MacUpdaterProtocol.h"

namespace platform::runtime {
class Class;
}
namespace platform::update {
class StandardUpdaterController;
}

namespace earlink {

// Update checks through the update framework the host's bundle carries: owns
// the framework's standard controller (made on first use), answers its
// delegate questions from the host's blocks and turns the end of each update
// cycle into one call of the host's completion. The host calls it on its main
// thread; the framework asks and reports on a thread of its own, so the
// host's blocks and the found flag are shared under a lock and the blocks
// are called after it is released.
class MacUpdater final : public platform::runtime::Object,
                         public MacUpdaterProtocol,
                         public platform::update::UpdaterDelegate {
 public:
  static std::shared_ptr<MacUpdater> make();
  // "MacUpdater", registered on first use; its plain initialiser makes one.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  void start() override;
  void checkForUpdates() override;
  void resetUpdateCycle() override;
  void setAllowedChannelsProvider(ChannelsProvider provider) override;
  void setUpdateCheckCompletionHandler(UpdateCheckCompletion completion) override;
  void setFeedURLProvider(FeedURLProvider provider) override;
  void setHTTPHeadersProvider(HTTPHeadersProvider provider) override;

  // The framework's questions and reports.
  std::set<std::string> allowedChannels(platform::update::Updater& updater) override;
  std::optional<std::string> feedAddress(platform::update::Updater& updater) override;
  bool shouldDownloadReleaseNotes(platform::update::Updater& updater,
                                  const platform::update::UpdateItem& item) override;
  void willDownloadUpdate(platform::update::Updater& updater, const platform::update::UpdateItem& item) override;
  void didFindValidUpdate(platform::update::Updater& updater, const platform::update::UpdateItem& item) override;
  void didNotFindUpdate(platform::update::Updater& updater,
                        const std::optional<platform::update::UpdateError>& error) override;
  void didFinishUpdateCycle(platform::update::Updater& updater, platform::update::UpdateCheck kind,
                            const std::optional<platform::update::UpdateError>& error) override;

  // The controller once made (main thread), and whether `start` ran.
  const std::shared_ptr<platform::update::StandardUpdaterController>& controller() const { return controller_; }
  bool hasStarted() const { return hasStarted_; }

  // What the completion is told about an error: none for no error and for
  // the framework's own codes that mean "nothing to report".
  static std::optional<std::string> completionMessage(const std::optional<platform::update::UpdateError>& error);

  struct Key {
   private:
    Key() = default;
    friend class MacUpdater;
  };
  explicit MacUpdater(Key);

 private:
  platform::update::StandardUpdaterController& controllerMadeIfNeeded();

  // Main thread only.
  std::shared_ptr<platform::update::StandardUpdaterController> controller_;
  bool hasStarted_ = false;

  mutable std::mutex mutex_;  // guards what follows, shared with the framework's thread
  ChannelsProvider channelProvider_;
  FeedURLProvider feedURLProvider_;
  HTTPHeadersProvider headersProvider_;
  UpdateCheckCompletion updateCheckCompletionHandler_;
  bool latestCheckFoundUpdate_ = false;
};

}  // namespace earlink
