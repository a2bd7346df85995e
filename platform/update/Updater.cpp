/*
 * Runs the updater's check cycles: check() marks a cycle as running under the mutex and posts it
 * to the updater's serial queue, where runCycle() asks the delegate for channels and feed address,
 * takes the next answer from the shared simulated feed and then, at once or after that answer's
 * latency, reports the outcome to the delegate and clears the running flag. The mutex guards the
 * started flag, the counters, the running flag and the headers, and no delegate call is made while
 * it is held. Each queued block keeps the updater alive through shared_from_this(), while the
 * delegate is held weakly and skipped once gone.
 */
#include "platform/update/Updater.h"

#include <set>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/update/UpdaterDelegate.h"
#include "platform/update/sim/UpdateFeed.h"

namespace platform::update {

// Only Updater can build a Key, so every Updater lives in a shared_ptr, which check() and
// runCycle() need for shared_from_this().
std::shared_ptr<Updater> Updater::make(std::weak_ptr<UpdaterDelegate> delegate) {
  return std::make_shared<Updater>(Key(), std::move(delegate));
}

Updater::Updater(Key, std::weak_ptr<UpdaterDelegate> delegate)
    : delegate_(std::move(delegate)), queue_(Queue::makeSerial("platform.update.framework", QualityOfService::Utility)) {}

// Answers true on every call, so startCount_ rises at most once per updater.
bool Updater::startUpdater() {
  std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    ++startCount_;
  }
  return true;
}

bool Updater::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

int Updater::startCount() const {
  std::lock_guard lock(mutex_);
  return startCount_;
}

void Updater::checkForUpdates() { check(UpdateCheck::updates); }

void Updater::checkForUpdatesInBackground() { check(UpdateCheck::updatesInBackground); }

void Updater::resetUpdateCycle() {
  std::lock_guard lock(mutex_);
  ++resetCount_;
}

int Updater::resetCount() const {
  std::lock_guard lock(mutex_);
  return resetCount_;
}

bool Updater::sessionInProgress() const {
  std::lock_guard lock(mutex_);
  return cycleRunning_;
}

void Updater::setHttpHeaders(std::map<std::string, std::string> headers) {
  std::lock_guard lock(mutex_);
  headers_ = std::move(headers);
}

std::map<std::string, std::string> Updater::httpHeaders() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

// The running flag is set before any work is queued and cleared only by the queued block, so a
// check arriving in between returns at once: two checkForUpdates() calls in a row give one cycle
// and one didFinishUpdateCycle.
void Updater::check(UpdateCheck kind) {
  bool started;
  {
    std::lock_guard lock(mutex_);
    if (cycleRunning_) return;
    cycleRunning_ = true;
    started = started_;
  }
  auto self = shared_from_this();
  // Even the not-started case goes through the queue, so that error reaches the delegate on the
  // framework's thread like any other cycle end.
  if (!started) {
    queue_->async([self, kind] {
      {
        std::lock_guard lock(self->mutex_);
        self->cycleRunning_ = false;
      }
      if (auto delegate = self->delegate_.lock()) {
        delegate->didFinishUpdateCycle(
            *self, kind,
            UpdateError{kUpdaterErrorDomain, kUpdaterErrorNotStarted, "The updater has not been started."});
      }
    });
    return;
  }
  queue_->async([self, kind] { self->runCycle(kind); });
}

void Updater::runCycle(UpdateCheck kind) {
  auto delegate = delegate_.lock();
  sim::UpdateFeed::Request request;
  request.time = uptime();
  request.kind = kind;
  // Without a delegate the request carries no channels and the feed's default address.
  if (delegate) request.channels = delegate->allowedChannels(*this);
  std::optional<std::string> address = delegate ? delegate->feedAddress(*this) : std::nullopt;
  request.feedAddress = address ? *address : sim::UpdateFeed::shared().defaultFeedAddress();
  request.headers = httpHeaders();
  sim::UpdateFeed::Response response = sim::UpdateFeed::shared().take(std::move(request));

  // finish holds its own strong reference and a copy of the response, because with a latency it
  // runs on the queue after runCycle() has returned.
  auto finish = [self = shared_from_this(), kind, response] {
    auto delegate = self->delegate_.lock();
    std::optional<UpdateError> error;
    // A fetch error wins over any update the same response carries.
    if (response.fetchError) {
      error = response.fetchError;
    } else if (response.update) {
      const UpdateItem& item = *response.update;
      // Without a delegate release notes count as downloaded, as the delegate's default answers.
      bool releaseNotes = delegate ? delegate->shouldDownloadReleaseNotes(*self, item) : true;
      sim::UpdateFeed::shared().recordReleaseNotes(releaseNotes);
      if (delegate) delegate->didFindValidUpdate(*self, item);
      if (response.userInstalls && delegate) delegate->willDownloadUpdate(*self, item);
      error = response.finishError;
    } else {
      error = UpdateError{kUpdaterErrorDomain, kUpdaterErrorNoUpdateFound, "You're up to date!"};
      if (delegate) delegate->didNotFindUpdate(*self, error);
    }
    {
      // Cleared before didFinishUpdateCycle, so a check the delegate starts from that call is not
      // ignored as a running cycle.
      std::lock_guard lock(self->mutex_);
      self->cycleRunning_ = false;
    }
    if (delegate) delegate->didFinishUpdateCycle(*self, kind, error);
  };
  // A latency of zero or less runs finish inline, already on the queue's thread.
  if (response.latency > 0) {
    queue_->asyncAfter(response.latency, std::move(finish));
  } else {
    finish();
  }
}

}  // namespace platform::update
