/*
 * Keeps one process-wide simulated feed whose mutex guards its default address, a first-in
 * first-out script of responses and the log of requests; take() logs each request and pops the
 * next scripted answer, and recordReleaseNotes() then marks the latest logged request.
 */
#include "platform/update/sim/UpdateFeed.h"

#include <utility>

namespace platform::update::sim {

UpdateFeed& UpdateFeed::shared() {
  // Allocated once and never destroyed, so the reference stays usable through static teardown.
  static auto* feed = [] {
    auto* made = new UpdateFeed;
    made->defaultAddress_ = kDefaultSimFeedAddress;
    return made;
  }();
  return *feed;
}

void UpdateFeed::reset() {
  std::lock_guard lock(mutex_);
  defaultAddress_ = kDefaultSimFeedAddress;
  script_.clear();
  requests_.clear();
}

void UpdateFeed::setDefaultFeedAddress(std::string address) {
  std::lock_guard lock(mutex_);
  defaultAddress_ = std::move(address);
}

std::string UpdateFeed::defaultFeedAddress() const {
  std::lock_guard lock(mutex_);
  return defaultAddress_;
}

void UpdateFeed::enqueue(Response response) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(response));
}

std::vector<UpdateFeed::Request> UpdateFeed::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

UpdateFeed::Response UpdateFeed::take(Request request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  // An empty script yields a default Response (no update, no error, no latency), which the updater
  // reports as up to date.
  if (script_.empty()) return Response{};
  Response response = std::move(script_.front());
  script_.pop_front();
  return response;
}

void UpdateFeed::recordReleaseNotes(bool downloads) {
  std::lock_guard lock(mutex_);
  // Marks the last logged request; with none logged the answer is dropped.
  if (!requests_.empty()) requests_.back().downloadsReleaseNotes = downloads;
}

}  // namespace platform::update::sim
