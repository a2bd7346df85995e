/*
 * Registers the runtime class "MacUpdater", whose selectors forward to the C++ methods, and acts
 * as the delegate of the update framework's standard controller, which is made on the first start,
 * check or reset. The host's setters store blocks under the mutex. The framework's callbacks copy
 * a block under the lock and call it after the lock is released. `feedAddress` marks the start of
 * a check by clearing the found flag and setting the HTTP headers. `didFindValidUpdate` and
 * `didNotFindUpdate` set the flag, and `didFinishUpdateCycle` reads and clears it and reports it
 * to the host's completion with a message from `completionMessage`.
 */
#include "plugin/host_bridge/MacUpdater.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/runtime/Runtime.h"
#include "platform/update/StandardUpdaterController.h"
#include "platform/update/Updater.h"

namespace earlink {

namespace rt = platform::runtime;
namespace update = platform::update;

namespace {

// Bundles a selector, a block implementation and its type encoding into one method definition for
// `registerClass`.
template <class F>
rt::MethodDefinition updaterMethod(std::string selector, std::string encoding, F block) {
  return {std::move(selector), rt::implementationWithBlock(std::move(block)), std::move(encoding)};
}

}  // namespace

const std::shared_ptr<rt::Class>& MacUpdater::runtimeClass() {
  // The static local initialiser runs once. The protocols are registered before the class because
  // the class adopts them.
  static const std::shared_ptr<rt::Class> cls = [] {
    rt::registerProtocol(kMacUpdaterProtocolName, {"NSObject"});
    rt::registerProtocol(update::kUpdaterDelegateProtocolName, {"NSObject"});
    return rt::registerClass({
        .name = "MacUpdater",
        .superclass = rt::rootClass(),
        .protocols = {kMacUpdaterProtocolName, update::kUpdaterDelegateProtocolName},
        .methods =
            {
                updaterMethod("start", "v16@0:8", [](MacUpdater& self) { self.start(); }),
                updaterMethod("checkForUpdates", "v16@0:8", [](MacUpdater& self) { self.checkForUpdates(); }),
                updaterMethod("resetUpdateCycle", "v16@0:8", [](MacUpdater& self) { self.resetUpdateCycle(); }),
                updaterMethod("setAllowedChannelsProvider:", "v24@0:8@?16",
                              [](MacUpdater& self, ChannelsProvider provider) {
                                self.setAllowedChannelsProvider(std::move(provider));
                              }),
                updaterMethod("setUpdateCheckCompletionHandler:", "v24@0:8@?16",
                              [](MacUpdater& self, UpdateCheckCompletion completion) {
                                self.setUpdateCheckCompletionHandler(std::move(completion));
                              }),
                updaterMethod("setFeedURLProvider:", "v24@0:8@?16",
                              [](MacUpdater& self, FeedURLProvider provider) {
                                self.setFeedURLProvider(std::move(provider));
                              }),
                updaterMethod("setHTTPHeadersProvider:", "v24@0:8@?16",
                              [](MacUpdater& self, HTTPHeadersProvider provider) {
                                self.setHTTPHeadersProvider(std::move(provider));
                              }),
            },
        .init = []() -> rt::Id { return MacUpdater::make(); },
    });
  }();
  return cls;
}

// `Key` can only be made inside MacUpdater, so the object is always made through `make` and owned
// by a shared_ptr. That ownership is what `shared_from_this` below relies on.
std::shared_ptr<MacUpdater> MacUpdater::make() { return std::make_shared<MacUpdater>(Key()); }

MacUpdater::MacUpdater(Key) : Object(runtimeClass()) {}

update::StandardUpdaterController& MacUpdater::controllerMadeIfNeeded() {
  if (!controller_) {
    // The updater passes itself as the controller's delegate.
    controller_ = update::StandardUpdaterController::make(
        false, std::static_pointer_cast<MacUpdater>(shared_from_this()), nullptr);
  }
  return *controller_;
}

void MacUpdater::start() {
  if (hasStarted_) return;
  // The flag is set before starting, so repeat calls return above.
  hasStarted_ = true;
  controllerMadeIfNeeded().startUpdater();
}

// A user check makes the controller if needed but does not set `hasStarted_`, so
// `resetUpdateCycle` stays a no-op until `start` runs.
void MacUpdater::checkForUpdates() { controllerMadeIfNeeded().checkForUpdates(nullptr); }

void MacUpdater::resetUpdateCycle() {
  // Before `start` this does nothing and makes no controller.
  if (!hasStarted_) return;
  controllerMadeIfNeeded().updater()->resetUpdateCycle();
}

// Each setter drops the block it replaces outside the lock: the host's block
// may hold anything, whose release must not run under it.
void MacUpdater::setAllowedChannelsProvider(ChannelsProvider provider) {
  {
    std::lock_guard lock(mutex_);
    // After the swap the parameter holds the old block, which is destroyed when the function
    // returns, after the lock is gone.
    std::swap(channelProvider_, provider);
  }
}

void MacUpdater::setUpdateCheckCompletionHandler(UpdateCheckCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    std::swap(updateCheckCompletionHandler_, completion);
  }
}

void MacUpdater::setFeedURLProvider(FeedURLProvider provider) {
  {
    std::lock_guard lock(mutex_);
    std::swap(feedURLProvider_, provider);
  }
}

void MacUpdater::setHTTPHeadersProvider(HTTPHeadersProvider provider) {
  {
    std::lock_guard lock(mutex_);
    std::swap(headersProvider_, provider);
  }
}

std::set<std::string> MacUpdater::allowedChannels(update::Updater&) {
  ChannelsProvider provider;
  {
    std::lock_guard lock(mutex_);
    // The block is copied under the lock and called outside it, so the host's code never runs
    // while the lock is held and a setter on another thread cannot block on it.
    provider = channelProvider_;
  }
  // With no provider the answer is an empty set.
  if (!provider) return {};
  std::vector<std::string> channels = provider();
  // Duplicates collapse into one entry, for example {"beta", "beta", "stable"} becomes {"beta",
  // "stable"}.
  return std::set<std::string>(channels.begin(), channels.end());
}

std::optional<std::string> MacUpdater::feedAddress(update::Updater& updater) {
  FeedURLProvider feedProvider;
  HTTPHeadersProvider headersProvider;
  {
    std::lock_guard lock(mutex_);
    feedProvider = feedURLProvider_;
  }
  // With no feed provider the answer is none.
  std::optional<std::string> answer = feedProvider ? feedProvider() : std::nullopt;
  {
    // A new check begins.
    std::lock_guard lock(mutex_);
    latestCheckFoundUpdate_ = false;
    headersProvider = headersProvider_;
  }
  // Headers are set again on every check; with no provider they become an empty map.
  updater.setHttpHeaders(headersProvider ? headersProvider() : std::map<std::string, std::string>{});
  return answer;
}

// Release notes are always downloaded.
bool MacUpdater::shouldDownloadReleaseNotes(update::Updater&, const update::UpdateItem&) { return true; }

void MacUpdater::willDownloadUpdate(update::Updater&, const update::UpdateItem&) {}

void MacUpdater::didFindValidUpdate(update::Updater&, const update::UpdateItem&) {
  std::lock_guard lock(mutex_);
  latestCheckFoundUpdate_ = true;
}

void MacUpdater::didNotFindUpdate(update::Updater&, const std::optional<update::UpdateError>&) {
  std::lock_guard lock(mutex_);
  latestCheckFoundUpdate_ = false;
}

void MacUpdater::didFinishUpdateCycle(update::Updater&, update::UpdateCheck,
                                      const std::optional<update::UpdateError>& error) {
  bool found;
  UpdateCheckCompletion completion;
  {
    std::lock_guard lock(mutex_);
    // `exchange` reads the flag and resets it in one step under the lock, so the next cycle starts
    // from false.
    found = std::exchange(latestCheckFoundUpdate_, false);
    completion = updateCheckCompletionHandler_;
  }
  // With no completion the result is dropped, but the flag is still cleared.
  if (!completion) return;
  completion(found, completionMessage(error));
}

std::optional<std::string> MacUpdater::completionMessage(const std::optional<update::UpdateError>& error) {
  if (!error) return std::nullopt;
  // These three framework codes report as no message. For example, a cycle ending with "no update
  // found" gives the completion (false, none), while any other error gives its localized
  // description.
  if (error->domain == update::kUpdaterErrorDomain &&
      (error->code == update::kUpdaterErrorNoUpdateFound || error->code == update::kUpdaterErrorInstallationCancelled ||
       error->code == update::kUpdaterErrorInstallationDeferred)) {
    return std::nullopt;
  }
  return error->localizedDescription;
}

}  // namespace earlink
