#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/update/UpdateItem.h"

namespace platform {
class Queue;
}

namespace platform::update {

class UpdaterDelegate;

// The framework's updater: runs update cycles against the feed on a thread of
// its own and reports them to its delegate (held weakly). Its members may be
// called from any thread.
class Updater : public std::enable_shared_from_this<Updater> {
 public:
  static std::shared_ptr<Updater> make(std::weak_ptr<UpdaterDelegate> delegate);

  // Starts the updater once; later calls do nothing. Answers whether it runs.
  bool startUpdater();
  bool isStarted() const;
  int startCount() const;
  // A check the user asked for. Before the updater was started the cycle
  // ends at once with the not-started error; while a cycle runs the check is
  // ignored.
  void checkForUpdates();
  // A scheduled check, the same way.
  void checkForUpdatesInBackground();
  // Starts the schedule of background checks afresh.
  void resetUpdateCycle();
  int resetCount() const;
  bool sessionInProgress() const;

  // Sent with every feed request; replaced as a whole.
  void setHttpHeaders(std::map<std::string, std::string> headers);
  std::map<std::string, std::string> httpHeaders() const;

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class Updater;
  };
  Updater(Key, std::weak_ptr<UpdaterDelegate> delegate);

 private:
  void check(UpdateCheck kind);
  void runCycle(UpdateCheck kind);

  const std::weak_ptr<UpdaterDelegate> delegate_;
  const std::shared_ptr<Queue> queue_;
  mutable std::mutex mutex_;
  bool started_ = false;
  int startCount_ = 0;
  int resetCount_ = 0;
  bool cycleRunning_ = false;
  std::map<std::string, std::string> headers_;
};

}  // namespace platform::update
