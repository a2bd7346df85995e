/*
 * Tests the bridge object that connects the host to the update framework. It covers which error
 * messages reach the host's completion, how the object is created through the runtime, when its
 * controller is made and started, and how the provider blocks and the found flag shape each check.
 * A simulated shared update feed records every request and replays queued outcomes, and the
 * fixture resets it before and after each test. Checks call checkForUpdates and then drain the
 * environment until idle, so completions have arrived before results are taken. When the framework
 * is left to its own thread, the fixture's destructor asserts that no completion ran on the main
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "platform/update/StandardUpdaterController.h"
#include "platform/update/Updater.h"
#include "platform/update/sim/UpdateFeed.h"
#include "plugin/host_bridge/MacUpdater.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
namespace update = platform::update;
using update::UpdateError;
using update::sim::UpdateFeed;

// What reached the host's completion, and whether it ever ran on the main thread.
class Completions {
 public:
  // Returns a completion that appends each call under the mutex, because the framework may call it
  // from its own thread. onMain_ only ever turns on, so one main-thread call marks the whole test.
  MacUpdaterProtocol::UpdateCheckCompletion block() {
    return [this](bool found, std::optional<std::string> message) {
      std::lock_guard lock(mutex_);
      results_.push_back({found, std::move(message)});
      onMain_ = onMain_ || platform::Thread::isMainThread();
    };
  }
  // Equality is defaulted so a whole sequence of completions can be compared in one EXPECT_EQ.
  struct Result {
    bool found;
    std::optional<std::string> message;
    bool operator==(const Result&) const = default;
  };
  // Hands back everything recorded so far and leaves the list empty, so a later take sees only
  // newer calls.
  std::vector<Result> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(results_, {});
  }
  bool anyOnMain() const {
    std::lock_guard lock(mutex_);
    return onMain_;
  }

 private:
  // Mutable so that the const reader anyOnMain can still lock it.
  mutable std::mutex mutex_;
  std::vector<Result> results_;
  bool onMain_ = false;
};

class MacUpdaterTest : public ::testing::Test {
 protected:
  // Clears feed state left by earlier tests, so request lists and queued outcomes start empty.
  MacUpdaterTest() { UpdateFeed::shared().reset(); }
  ~MacUpdaterTest() override {
    // Drains queued work first, so late completions are recorded before the main-thread check and
    // before the feed is reset.
    env.runUntilIdle();
    EXPECT_TRUE(!frameworkOffMain || !completions.anyOnMain());
    UpdateFeed::shared().reset();
  }
  // A check is asynchronous; running until idle lets the request reach the feed and the completion
  // arrive before the test reads them.
  void check() {
    updater->checkForUpdates();
    env.runUntilIdle();
  }
  platform::testing::Environment env;
  // Whether the framework's calls are left to the framework's own thread.
  bool frameworkOffMain = true;
  Completions completions;
  std::shared_ptr<MacUpdater> updater = MacUpdater::make();
};

// Only the framework's own domain with the codes in the quiet rows maps to no message. The same
// numbers in other domains, and other framework codes, pass their description through; for
// example, code 1001 in the URL domain yields "timed out".
TEST(MacUpdaterMessageTest, OnlyTheFrameworksOwnQuietCodesAreFiltered) {
  struct Case {
    const char* name;
    std::optional<UpdateError> error;
    std::optional<std::string> message;
  };
  const std::string framework = update::kUpdaterErrorDomain;
  const Case cases[] = {
      {"no error", std::nullopt, std::nullopt},
      {"no update found", UpdateError{framework, 1001, "up to date"}, std::nullopt},
      {"installation cancelled", UpdateError{framework, 4007, "cancelled"}, std::nullopt},
      {"installation deferred", UpdateError{framework, 4008, "later"}, std::nullopt},
      {"another framework code", UpdateError{framework, 4005, "signature"}, "signature"},
      {"not started", UpdateError{framework, 1003, "not started"}, "not started"},
      {"1001 of another domain", UpdateError{"NSURLErrorDomain", 1001, "timed out"}, "timed out"},
      {"4007 of another domain", UpdateError{"NSPOSIXErrorDomain", 4007, "posix"}, "posix"},
  };
  for (const Case& c : cases) EXPECT_EQ(MacUpdater::completionMessage(c.error), c.message) << c.name;
}

// Creation by class name goes through the runtime, and the instance starts with no controller and
// not started. Sending start by selector must have the same effect as a direct call.
TEST_F(MacUpdaterTest, CreatedByNameItStoresOnlyItsFields) {
  auto cls = rt::classNamed("MacUpdater");
  ASSERT_TRUE(cls);
  EXPECT_TRUE(rt::conformsTo(*cls, "MacUpdaterProtocol"));
  EXPECT_TRUE(rt::conformsTo(*cls, "UpdaterDelegate"));
  EXPECT_TRUE(rt::conformsTo(*cls, "NSObject"));
  auto made = std::dynamic_pointer_cast<MacUpdater>(rt::createInstance(*cls));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->controller(), nullptr);
  EXPECT_FALSE(made->hasStarted());
  EXPECT_TRUE(rt::send<void>(made, "start"));
  EXPECT_TRUE(made->hasStarted());
}

// Reset before start leaves no controller behind. A second start does not start the inner updater
// again, so startCount stays 1, and a reset is only counted once the inner updater exists.
TEST_F(MacUpdaterTest, ResetBeforeStartMakesNoControllerAndStartTwiceStartsOnce) {
  updater->resetUpdateCycle();
  EXPECT_EQ(updater->controller(), nullptr);
  updater->start();
  updater->start();
  ASSERT_NE(updater->controller(), nullptr);
  EXPECT_EQ(updater->controller()->updater()->startCount(), 1);
  EXPECT_EQ(updater->controller()->updater()->resetCount(), 0);
  updater->resetUpdateCycle();
  EXPECT_EQ(updater->controller()->updater()->resetCount(), 1);
}

// A check on an unstarted updater builds the controller but leaves it unstarted. The framework
// then refuses, and the completion gets found=false together with the refusal's message.
TEST_F(MacUpdaterTest, CheckMakesTheControllerWithoutStartingIt) {
  updater->setUpdateCheckCompletionHandler(completions.block());
  check();
  ASSERT_NE(updater->controller(), nullptr);
  EXPECT_FALSE(updater->controller()->updater()->isStarted());
  // The framework refuses a check before start; the host hears why.
  EXPECT_EQ(completions.take(), (std::vector<Completions::Result>{{false, "The updater has not been started."}}));
}

// Headers set directly on the inner updater beforehand are replaced at the check, so the stale
// entry never reaches the feed. With no providers, the request carries the default feed address.
TEST_F(MacUpdaterTest, WithoutProvidersHeadersAreEmptyAndChannelsTheEmptySet) {
  updater->start();
  updater->controller()->updater()->setHttpHeaders({{"Stale", "1"}});
  check();
  auto requests = UpdateFeed::shared().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].headers.empty());
  EXPECT_TRUE(requests[0].channels.empty());
  EXPECT_EQ(requests[0].feedAddress, update::sim::kDefaultSimFeedAddress);
}

// The feed URL provider increments asked and the headers provider reads it. The second request
// carries X-Check "2" with feed-2, which shows that within a check the feed URL is asked before
// the headers. Duplicate channels collapse into a set.
TEST_F(MacUpdaterTest, ProvidersAreAskedAfreshAtEveryCheck) {
  int asked = 0;
  updater->setAllowedChannelsProvider([] { return std::vector<std::string>{"beta", "stable", "beta"}; });
  updater->setFeedURLProvider([&asked]() -> std::optional<std::string> {
    return "https://example.invalid/feed-" + std::to_string(++asked) + ".xml";
  });
  updater->setHTTPHeadersProvider([&asked] {
    return std::map<std::string, std::string>{{"X-Check", std::to_string(asked)}};
  });
  updater->start();
  check();
  check();
  auto requests = UpdateFeed::shared().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].channels, (std::set<std::string>{"beta", "stable"}));
  EXPECT_EQ(requests[0].feedAddress, "https://example.invalid/feed-1.xml");
  EXPECT_EQ(requests[1].feedAddress, "https://example.invalid/feed-2.xml");
  EXPECT_EQ(requests[1].headers, (std::map<std::string, std::string>{{"X-Check", "2"}}));
  // A provider set to nothing answers nothing again.
  updater->setFeedURLProvider(nullptr);
  check();
  // The third request comes from the check made after the provider was cleared, so the feed falls
  // back to its default address.
  EXPECT_EQ(UpdateFeed::shared().requests()[2].feedAddress, update::sim::kDefaultSimFeedAddress);
}

// Three outcomes are queued, and the fourth check finds the queue empty. A found update reports
// found=true whether its cycle finished cleanly or with a quiet framework code. A non-quiet code
// also passes its description, and the empty fourth check reports not found. Each of the three
// requests that offered an update asked for release notes.
TEST_F(MacUpdaterTest, FoundFlagAcrossCyclesWithReleaseNotesAlwaysWanted) {
  const std::string framework = update::kUpdaterErrorDomain;
  UpdateFeed::shared().enqueue({.update = update::UpdateItem{"2.0", ""}});
  UpdateFeed::shared().enqueue({.update = update::UpdateItem{"2.0", ""},
                                .finishError = UpdateError{framework, 4007, "cancelled"}});
  UpdateFeed::shared().enqueue({.update = update::UpdateItem{"2.0", ""},
                                .finishError = UpdateError{framework, 4010, "The update is improperly signed."}});
  updater->setUpdateCheckCompletionHandler(completions.block());
  updater->start();
  for (int i = 0; i < 4; ++i) check();
  EXPECT_EQ(completions.take(), (std::vector<Completions::Result>{{true, std::nullopt},
                                                                  {true, std::nullopt},
                                                                  {true, "The update is improperly signed."},
                                                                  {false, std::nullopt}}));
  auto requests = UpdateFeed::shared().requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].downloadsReleaseNotes, std::optional<bool>(true));
}

// The delegate methods are called directly on the test thread, so the destructor's main-thread
// expectation is switched off.
TEST_F(MacUpdaterTest, ACycleWithoutACompletionStillClearsTheFoundFlag) {
  frameworkOffMain = false;  // the test plays the framework here
  updater->start();
  auto& inner = *updater->controller()->updater();
  const update::UpdateItem item{"3.0", ""};
  updater->didFindValidUpdate(inner, item);
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updatesInBackground, std::nullopt);
  updater->setUpdateCheckCompletionHandler(completions.block());
  // Records false: the flag set by the earlier find was already cleared by the background cycle,
  // which had no completion.
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updates, std::nullopt);
  // With a completion the flag is read and cleared as well.
  updater->didFindValidUpdate(inner, item);
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updates, std::nullopt);
  // A second finish with no find in between records false, so each finish consumes the flag.
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updates, std::nullopt);
  // A feed question starts a new check from NO; a not-found report clears it.
  updater->didFindValidUpdate(inner, item);
  updater->feedAddress(inner);
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updates, std::nullopt);
  updater->didFindValidUpdate(inner, item);
  updater->didNotFindUpdate(inner, std::nullopt);
  updater->didFinishUpdateCycle(inner, update::UpdateCheck::updates, std::nullopt);
  auto results = completions.take();
  std::vector<bool> found;
  for (const auto& r : results) found.push_back(r.found);
  // Trace of the records: the first completed cycle gives false (the flag was cleared without a
  // completion), find then finish gives true, the bare finish gives false, find then feedAddress
  // gives false, and find then didNotFindUpdate gives false.
  EXPECT_EQ(found, (std::vector<bool>{false, true, false, false, false}));
  // Release notes are still wanted after all these cycles, whatever state the flag is in.
  EXPECT_TRUE(updater->shouldDownloadReleaseNotes(inner, item));
}

// The host replaces its blocks on the main thread while the framework asks on
// its own; the thread sanitizer watches the shared fields.
TEST_F(MacUpdaterTest, TheHostReplacesBlocksWhileTheFrameworkAsks) {
  // Each round queues a check and swaps all four blocks before draining, so the framework's thread
  // may read a block while the main thread replaces it.
  updater->start();
  // Atomic because the completion may run on the framework's thread.
  std::atomic<int> completed{0};
  for (int round = 0; round < 20; ++round) {
    updater->checkForUpdates();
    updater->setFeedURLProvider([round]() -> std::optional<std::string> { return std::to_string(round); });
    updater->setHTTPHeadersProvider([] { return std::map<std::string, std::string>{}; });
    updater->setAllowedChannelsProvider([] { return std::vector<std::string>{"beta"}; });
    updater->setUpdateCheckCompletionHandler([&completed](bool, std::optional<std::string>) { ++completed; });
    env.runUntilIdle();
  }
  // Only a lower bound is asserted, since which handler a given check reaches depends on timing.
  EXPECT_GT(completed.load(), 0);
}

}  // namespace
}  // namespace earlink
