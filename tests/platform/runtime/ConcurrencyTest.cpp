/*
 * Stress tests the runtime's dispatch and class registry from several threads at once. In the
 * first test one thread keeps swapping a method's implementation while sender threads call it, and
 * every reply must come from one whole implementation. In the second, threads that race to
 * register the same name must all receive one class. Each test drives its threads through a
 * testing Environment until idle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform::runtime {
namespace {

constexpr int kSenders = 4;
constexpr int kSendsPerThread = 2000;
constexpr int kReplacements = 500;

Imp answering(int value) {
  // Answers value plus the int argument, so an even value sent 1 gives an odd reply.
  return implementationWithBlock([value](Object&, int argument) { return value + argument; });
}

TEST(RuntimeConcurrencyTest, SendsWhileTheMethodIsReplacedSeeOneWholeImplementation) {
  testing::Environment env;
  auto cls = registerClass({.name = "ConcurrencyTestTarget", .methods = {{"valuePlus:", answering(0), "q24@0:8q16"}}});
  auto subclass = registerClass({.name = "ConcurrencyTestTargetSubclass", .superclass = cls});
  auto objects = std::vector<Id>{std::make_shared<Object>(cls), std::make_shared<Object>(subclass)};

  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::shared_ptr<Thread>> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.push_back(Thread::make([&, t] {
      // Senders alternate between the class and its subclass, so inherited lookups race with
      // replacement too.
      const Id& object = objects[t % objects.size()];
      for (int i = 0; i < kSendsPerThread; ++i) {
        auto value = send<int>(object, "valuePlus:", 1);
        // Every installed implementation answers an even number plus one.
        if (value && *value % 2 == 1) {
          answered.fetch_add(1);
        } else {
          wrong.fetch_add(1);
        }
      }
    }));
  }
  threads.push_back(Thread::make([&] {
    // Each step installs 2*i, alternating between replaceMethod and methodSetImplementation.
    // Registering names built from i % 7 adds registry writes, and each name is repeated.
    for (int i = 1; i <= kReplacements; ++i) {
      if (i % 2) {
        replaceMethod(*cls, "valuePlus:", answering(2 * i), "q24@0:8q16");
      } else {
        methodSetImplementation(*getInstanceMethod(*cls, "valuePlus:"), answering(2 * i));
      }
      registerClass({.name = "ConcurrencyTestRace" + std::to_string(i % 7)});
    }
  }));
  for (auto& thread : threads) thread->start();
  env.runUntilIdle();

  for (auto& thread : threads) EXPECT_TRUE(thread->isFinished());
  EXPECT_EQ(answered.load(), kSenders * kSendsPerThread);
  EXPECT_EQ(wrong.load(), 0);
  // The last step, i = 500, installs 1000, so the subclass answers 1000 + 1 = 1001.
  EXPECT_EQ(send<int>(objects[1], "valuePlus:", 1), 2 * kReplacements + 1);
}

TEST(RuntimeConcurrencyTest, ConcurrentFirstUseRegistersOneClass) {
  testing::Environment env;
  std::vector<std::shared_ptr<Class>> seen(kSenders);
  std::vector<std::shared_ptr<Thread>> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.push_back(Thread::make([&seen, t] {
      // All threads register the same name at about the same time.
      seen[t] = registerClass({.name = "ConcurrencyTestLazy"});
      ASSERT_TRUE(conformsTo(*seen[t], "NSObject"));
    }));
  }
  for (auto& thread : threads) thread->start();
  env.runUntilIdle();
  // Every thread must hold the one class that the registry returns by that name.
  for (const auto& cls : seen) EXPECT_EQ(cls, classNamed("ConcurrencyTestLazy"));
}

}  // namespace
}  // namespace platform::runtime
