#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/update/UpdateError.h"
#include "platform/update/UpdateItem.h"

// The simulated update feed: answers each feed request with the next
// scripted response and records what each request carried. Any thread.
namespace platform::update::sim {

class UpdateFeed {
 public:
  static UpdateFeed& shared();

  // No script, no records, the default feed address.
  void reset();
  // The address the application's bundle names.
  void setDefaultFeedAddress(std::string address);
  std::string defaultFeedAddress() const;

  struct Response {
    // What the feed offers; none: nothing newer.
    std::optional<UpdateItem> update = {};
    // For a found update: the user installs it (the download begins).
    bool userInstalls = false;
    // For a found update: how the cycle ends (the user cancelled or deferred
    // the installation, or anything else).
    std::optional<UpdateError> finishError = {};
    // The request itself fails (no network); the cycle ends with this error.
    std::optional<UpdateError> fetchError = {};
    // Seconds the request takes, on the framework's thread.
    double latency = 0;
  };
  // Answers the next requests in order; without a scripted one a request
  // finds nothing newer.
  void enqueue(Response response);

  struct Request {
    double time = 0;
    UpdateCheck kind = UpdateCheck::updates;
    std::string feedAddress = {};
    std::map<std::string, std::string> headers = {};
    std::set<std::string> channels = {};
    // The delegate's answer about release notes, for a found update.
    std::optional<bool> downloadsReleaseNotes = {};
  };
  std::vector<Request> requests() const;

  // Used by the updater.
  Response take(Request request);
  void recordReleaseNotes(bool downloads);

 private:
  UpdateFeed() = default;

  mutable std::mutex mutex_;
  std::string defaultAddress_;
  std::deque<Response> script_;
  std::vector<Request> requests_;
};

inline constexpr const char* kDefaultSimFeedAddress = "https://updates.example.invalid/appcast.xml";

}  // namespace platform::update::sim
