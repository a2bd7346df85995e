/*
 * Tests the updater, driven through StandardUpdaterController against a scripted simulated feed. A
 * check runs a cycle that asks the delegate for channels and a feed address, fetches the next
 * scripted response and reports the outcome. RecordingDelegate logs each callback as a string so
 * whole sequences can be compared. The fixture resets the shared feed before and after each test,
 * and drains pending work at teardown so it can confirm that no callback ran on the main thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"
#include "platform/update/StandardUpdaterController.h"
#include "platform/update/Updater.h"
#include "platform/update/UpdaterDelegate.h"
#include "platform/update/sim/UpdateFeed.h"

namespace platform::update {
namespace {

using sim::UpdateFeed;

// Records every question and report, and whether any came on the main thread.
class RecordingDelegate final : public UpdaterDelegate {
 public:
  std::set<std::string> allowedChannels(Updater&) override {
    add("channels");
    return channels;
  }
  std::optional<std::string> feedAddress(Updater& updater) override {
    add("feed");
    // Headers set while answering this question go out with the same request, as
    // requests[0].headers shows.
    updater.setHttpHeaders({{"X-Check", "1"}});
    return address;
  }
  bool shouldDownloadReleaseNotes(Updater&, const UpdateItem& item) override {
    add("release notes " + item.version);
    // Declining release notes shows up as false in the recorded request.
    return false;
  }
  void willDownloadUpdate(Updater&, const UpdateItem& item) override { add("will download " + item.version); }
  void didFindValidUpdate(Updater&, const UpdateItem& item) override { add("found " + item.version); }
  void didNotFindUpdate(Updater&, const std::optional<UpdateError>& error) override {
    // A missing error is logged as code 0.
    add("not found " + std::to_string(error ? error->code : 0));
  }
  void didFinishUpdateCycle(Updater&, UpdateCheck kind, const std::optional<UpdateError>& error) override {
    // The kind updates is logged as "user"; any other kind is logged as "background".
    add(std::string("finished ") + (kind == UpdateCheck::updates ? "user" : "background") + " " +
        (error ? error->domain + " " + std::to_string(error->code) : std::string("no error")));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // exchange empties the log, so each take returns only the calls made since the previous take.
    return std::exchange(calls_, {});
  }
  bool anyOnMain() const {
    std::lock_guard lock(mutex_);
    return anyOnMain_;
  }

  std::set<std::string> channels;
  std::optional<std::string> address;

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // Sticky: once any callback has run on the main thread, this stays true.
    anyOnMain_ = anyOnMain_ || Thread::isMainThread();
  }
  // mutable so the const anyOnMain can lock; callbacks may come from other threads while the test
  // reads.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  bool anyOnMain_ = false;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // The feed is shared by all tests, so scripts and recorded requests must not carry over between
  // them.
  UpdaterTest() { UpdateFeed::shared().reset(); }
  ~UpdaterTest() override {
    env.runUntilIdle();
    EXPECT_FALSE(delegate->anyOnMain());
    UpdateFeed::shared().reset();
  }
  testing::Environment env;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // false leaves the updater unstarted; with true it starts at once, as the second test checks.
  std::shared_ptr<StandardUpdaterController> controller = StandardUpdaterController::make(false, delegate, nullptr);
};

TEST_F(UpdaterTest, ACheckBeforeStartEndsWithTheNotStartedError) {
  // Without a start the cycle ends at once with error 1003; no delegate question is asked and no
  // request is made.
  controller->checkForUpdates(nullptr);
  env.runUntilIdle();
  EXPECT_EQ(delegate->take(),
            (std::vector<std::string>{"finished user " + std::string(kUpdaterErrorDomain) + " 1003"}));
  EXPECT_TRUE(UpdateFeed::shared().requests().empty());
}

TEST_F(UpdaterTest, StartsOnceAndCountsResets) {
  EXPECT_FALSE(controller->updater()->isStarted());
  controller->startUpdater();
  // A second start is ignored, so the count stays at 1.
  controller->startUpdater();
  EXPECT_EQ(controller->updater()->startCount(), 1);
  controller->updater()->resetUpdateCycle();
  EXPECT_EQ(controller->updater()->resetCount(), 1);
  EXPECT_TRUE(StandardUpdaterController::make(true, delegate, nullptr)->updater()->isStarted());
}

TEST_F(UpdaterTest, CyclesFollowTheScriptedFeed) {
  controller->startUpdater();
  delegate->channels = {"beta"};
  delegate->address = "https://example.invalid/feed.xml";
  // Three cycles are scripted in order. The first finds 2.0 on beta after 1.5 s. The second finds
  // 2.1 but ends with cancel error 4007. The third fails to fetch while offline.
  UpdateFeed::shared().enqueue({.update = UpdateItem{"2.0", "beta"}, .userInstalls = true, .latency = 1.5});
  UpdateFeed::shared().enqueue({.update = UpdateItem{"2.1", ""},
                                .finishError = UpdateError{kUpdaterErrorDomain, 4007, "cancelled"}});
  UpdateFeed::shared().enqueue({.fetchError = UpdateError{"NSURLErrorDomain", -1009, "offline"}});
  const std::string domain = kUpdaterErrorDomain;

  controller->checkForUpdates(nullptr);
  controller->checkForUpdates(nullptr);  // a cycle runs: ignored
  // At 1.0 s of the 1.5 s latency the first cycle is still running; the extra 0.5 s lets it
  // finish.
  env.fastForwardBy(1.0);
  EXPECT_TRUE(controller->updater()->sessionInProgress());
  env.fastForwardBy(0.5);
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"channels", "feed", "release notes 2.0", "found 2.0",
                                                        "will download 2.0", "finished user no error"}));
  controller->updater()->checkForUpdatesInBackground();
  env.runUntilIdle();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"channels", "feed", "release notes 2.1", "found 2.1",
                                                        "finished background " + domain + " 4007"}));
  controller->checkForUpdates(nullptr);
  env.runUntilIdle();
  EXPECT_EQ(delegate->take(), (std::vector<std::string>{"channels", "feed", "finished user NSURLErrorDomain -1009"}));
  controller->checkForUpdates(nullptr);  // nothing scripted: nothing newer
  env.runUntilIdle();
  // With nothing scripted, code 1001 goes both to didNotFindUpdate and to the cycle's end.
  EXPECT_EQ(delegate->take(),
            (std::vector<std::string>{"channels", "feed", "not found 1001", "finished user " + domain + " 1001"}));

  auto requests = UpdateFeed::shared().requests();
  // Four requests were made, since the check made during the first cycle made none.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].feedAddress, "https://example.invalid/feed.xml");
  EXPECT_EQ(requests[0].channels, (std::set<std::string>{"beta"}));
  EXPECT_EQ(requests[0].headers, (std::map<std::string, std::string>{{"X-Check", "1"}}));
  EXPECT_EQ(requests[0].downloadsReleaseNotes, std::optional<bool>(false));
  EXPECT_EQ(requests[1].kind, UpdateCheck::updatesInBackground);
  // The fourth request found no update, so release notes were never asked about and stay unset.
  EXPECT_EQ(requests[3].downloadsReleaseNotes, std::nullopt);
}

TEST_F(UpdaterTest, WithoutAnAddressTheBundlesFeedIsUsed) {
  controller->startUpdater();
  controller->checkForUpdates(nullptr);
  env.runUntilIdle();
  ASSERT_EQ(UpdateFeed::shared().requests().size(), 1u);
  // The delegate's address is unset, so the feed falls back to its default address.
  EXPECT_EQ(UpdateFeed::shared().requests()[0].feedAddress, sim::kDefaultSimFeedAddress);
}

}  // namespace
}  // namespace platform::update
