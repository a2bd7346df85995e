/*
 * Tests the general pasteboard through the simulated pasteboard control. Covered are item type
 * order, lazily served promised data, release of providers on clearing, shared data buffers,
 * throwing providers and writes from other threads. CountingProvider counts its calls and records
 * each caller's thread name under a mutex, because reads come from other queues while the test
 * reads the counts. FailingProvider serves its first request and throws on every later one. The
 * fixture resets the simulated pasteboard before and after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/sim/PasteboardControl.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

class CountingProvider final : public PasteboardItemDataProvider {
 public:
  explicit CountingProvider(std::string text) : text_(std::move(text)) {}
  void provideDataForType(Pasteboard&, PasteboardItem& item, const std::string& type) override {
    {
      // The counts are kept under the mutex because the provider runs on reader queues while the
      // test reads them from its own thread.
      std::lock_guard lock(mutex_);
      ++calls_;
      // A caller with no current Thread is recorded as "main".
      threads_.push_back(Thread::current() ? Thread::current()->name() : std::string("main"));
    }
    item.setStringForType(text_, type);
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  const std::string text_;
  mutable std::mutex mutex_;
  int calls_ = 0;
  std::vector<std::string> threads_;
};

// Answers the first read, then throws on every later one.
class FailingProvider final : public PasteboardItemDataProvider {
 public:
  void provideDataForType(Pasteboard&, PasteboardItem& item, const std::string& type) override {
    // Post-increment means the first call sees 0 and serves. Every later call throws before
    // touching the item.
    if (calls_++ > 0) throw std::runtime_error("provider broke");
    item.setStringForType("served", type);
  }

 private:
  int calls_ = 0;
};

class PasteboardTest : public ::testing::Test {
 protected:
  PasteboardTest() { sim::PasteboardControl::reset(); }
  ~PasteboardTest() override { sim::PasteboardControl::reset(); }
  testing::Environment env;
  std::shared_ptr<Pasteboard> pasteboard = Pasteboard::general();
};

TEST_F(PasteboardTest, ItemsKeepTheirTypeOrderAndData) {
  pasteboard->clearContents();
  auto item = PasteboardItem::make();
  item->setStringForType("hello", kPasteboardTypeString);
  item->setDataForType({1, 2, 3}, kPasteboardTypePNG);
  item->setDataForType({}, "org.nspasteboard.ConcealedType");
  ASSERT_TRUE(pasteboard->writeObjects({item}));
  // Types come back in the order they were set, not sorted.
  EXPECT_EQ(pasteboard->types(),
            (std::vector<std::string>{kPasteboardTypeString, kPasteboardTypePNG, "org.nspasteboard.ConcealedType"}));
  EXPECT_EQ(pasteboard->stringForType(kPasteboardTypeString), "hello");
  // A type set with empty data yields empty bytes, while a type never set yields no value.
  EXPECT_EQ(pasteboard->dataForType("org.nspasteboard.ConcealedType"), plist::Bytes{});
  EXPECT_FALSE(pasteboard->dataForType(kPasteboardTypeTIFF).has_value());
  // Written items are fixed; an item goes on one pasteboard once.
  EXPECT_FALSE(item->setStringForType("changed", kPasteboardTypeString));
  EXPECT_FALSE(pasteboard->writeObjects({item}));
}

TEST_F(PasteboardTest, ProviderServesEveryReadOnTheReadersThreadWithoutMovingTheChangeCount) {
  // clearContents returns the new change count. Writing afterwards leaves it unchanged, as checked
  // below.
  const long cleared = pasteboard->clearContents();
  auto provider = std::make_shared<CountingProvider>("dictated");
  auto item = PasteboardItem::make();
  item->setDataProviderForTypes(provider, {kPasteboardTypeString});
  item->setDataForType({}, "org.nspasteboard.TransientType");
  ASSERT_TRUE(pasteboard->writeObjects({item}));
  EXPECT_EQ(pasteboard->changeCount(), cleared);
  // Nothing is asked of the provider at write time.
  EXPECT_EQ(provider->calls(), 0);

  auto reader = Queue::makeSerial("test.reader");
  std::vector<std::optional<std::string>> reads;
  // Two reads on a serial queue named "test.reader" each call the provider, so no answer is
  // cached. Both calls run on the reader's thread.
  reader->async([&] {
    reads.push_back(Pasteboard::general()->stringForType(kPasteboardTypeString));
    reads.push_back(Pasteboard::general()->stringForType(kPasteboardTypeString));
  });
  env.runUntilIdle();
  EXPECT_EQ(reads, (std::vector<std::optional<std::string>>{"dictated", "dictated"}));
  EXPECT_EQ(provider->threads(), (std::vector<std::string>{"test.reader", "test.reader"}));
  // Reads never move the change count.
  EXPECT_EQ(pasteboard->changeCount(), cleared);
}

TEST_F(PasteboardTest, ClearingDropsTheProviderAndStaleItemsReadNothing) {
  pasteboard->clearContents();
  auto provider = std::make_shared<CountingProvider>("text");
  std::weak_ptr<CountingProvider> weakProvider = provider;
  auto item = PasteboardItem::make();
  item->setDataProviderForTypes(provider, {kPasteboardTypeString});
  pasteboard->writeObjects({item});
  // After the local reference goes, the written item keeps the provider alive until clearing
  // releases it.
  provider.reset();
  EXPECT_FALSE(weakProvider.expired());
  const long before = pasteboard->changeCount();
  // Clearing returns the previous count plus one.
  EXPECT_EQ(pasteboard->clearContents(), before + 1);
  EXPECT_TRUE(weakProvider.expired());
  // An item left over from before the clear serves nothing and lists no types.
  EXPECT_FALSE(item->stringForType(kPasteboardTypeString).has_value());
  EXPECT_TRUE(item->types().empty());
  EXPECT_TRUE(pasteboard->pasteboardItems().empty());
}

// An item that was never written does not consult its provider.
TEST_F(PasteboardTest, UnwrittenPromiseServesNothing) {
  auto provider = std::make_shared<CountingProvider>("text");
  auto item = PasteboardItem::make();
  item->setDataProviderForTypes(provider, {kPasteboardTypeString});
  EXPECT_FALSE(item->stringForType(kPasteboardTypeString).has_value());
  EXPECT_EQ(provider->calls(), 0);
}

TEST_F(PasteboardTest, ReadersShareTheDataInsteadOfCopyingIt) {
  pasteboard->clearContents();
  auto data = std::make_shared<const plist::Bytes>(plist::Bytes(1000, 7));
  auto item = PasteboardItem::make();
  // Null shared data is refused.
  EXPECT_FALSE(item->setSharedDataForType(nullptr, kPasteboardTypePNG));
  ASSERT_TRUE(item->setSharedDataForType(data, kPasteboardTypePNG));
  ASSERT_TRUE(pasteboard->writeObjects({item}));
  // The read returns the very shared buffer that was written. dataForType gives bytes equal to it.
  EXPECT_EQ(item->sharedDataForType(kPasteboardTypePNG), data);
  EXPECT_EQ(item->dataForType(kPasteboardTypePNG), *data);
  EXPECT_EQ(item->sharedDataForType(kPasteboardTypeTIFF), nullptr);
  pasteboard->clearContents();
  // After clearing, the item no longer serves the buffer.
  EXPECT_EQ(item->sharedDataForType(kPasteboardTypePNG), nullptr);
}

// Reads below a large frame, so that the frames of a read that throws lie far
// below anything the test calls after catching it: what they held stays.
[[gnu::noinline]] void readBelowALargeFrame(PasteboardItem& item, const std::string& type) {
  // The 64 KiB array places the read's frames far below the caller's. The volatile writes at both
  // ends keep the array in use, and noinline keeps it as its own frame.
  volatile char spacer[64 * 1024];
  spacer[0] = 0;
  item.sharedDataForType(type);
  spacer[sizeof spacer - 1] = spacer[0];
}

// The first read is served. The second throws through the reader. Afterwards the item is still
// fixed, and a third read reaches the provider again and throws again, so no earlier read is left
// pending.
TEST_F(PasteboardTest, AThrowingProviderReachesTheReaderAndLeavesNoReadInProgress) {
  pasteboard->clearContents();
  const std::string type = kPasteboardTypeString;
  auto item = PasteboardItem::make();
  item->setDataProviderForTypes(std::make_shared<FailingProvider>(), {type});
  ASSERT_TRUE(pasteboard->writeObjects({item}));
  EXPECT_EQ(item->stringForType(type), "served");
  EXPECT_THROW(readBelowALargeFrame(*item, type), std::runtime_error);
  // A written item is fixed: this must be refused, not taken as the answer
  // to a read that ended with the throw.
  EXPECT_FALSE(item->setStringForType("late", type));
  EXPECT_THROW(item->stringForType(type), std::runtime_error);
}

TEST_F(PasteboardTest, WritesFromAnotherThreadMoveTheChangeCountAndReachObservers) {
  const long start = pasteboard->changeCount();
  std::atomic<long> observed{0};
  // The observer receives the count after each write. It stores into an atomic because it may run
  // on the writer's thread.
  auto token = sim::PasteboardControl::addWriteObserver([&](long count) { observed = count; });
  auto writer = Queue::makeSerial("test.other-app");
  writer->async([] {
    auto pb = Pasteboard::general();
    pb->clearContents();
    auto item = PasteboardItem::make();
    item->setStringForType("copied elsewhere", kPasteboardTypeString);
    pb->writeObjects({item});
  });
  env.runUntilIdle();
  // The observer is removed before the captured local goes out of scope.
  sim::PasteboardControl::removeWriteObserver(token);
  // Clearing and writing on the other queue together move the count by exactly one, and the
  // observer saw that same count.
  EXPECT_EQ(pasteboard->changeCount(), start + 1);
  EXPECT_EQ(observed.load(), start + 1);
  EXPECT_EQ(pasteboard->stringForType(kPasteboardTypeString), "copied elsewhere");
}

}  // namespace
}  // namespace platform
