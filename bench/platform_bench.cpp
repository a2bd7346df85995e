// Handoff cost of the run loop against a bare mutex/condition-variable
// handoff of the same shape, and timer insertion under load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace {

using namespace platform;

// A thread serving its run loop until stopped.
struct LoopThread {
  // The constructor blocks on `ready` until the thread has stored its run loop, so `loop` is set
  // before any caller uses it.
  LoopThread() {
    thread = Thread::make([this] {
      auto rl = RunLoop::current();
      // The port source gives the loop something to wait on, so runUntil blocks instead of
      // returning at once.
      auto port = RunLoopSource::makePort();
      rl->addSource(port, RunLoopMode::Default);
      loop = rl;
      ready.signal();
      while (!Thread::current()->isCancelled()) rl->runUntil(kDistantFuture, RunLoopMode::Default);
      port->invalidate();
      done.signal();
    });
    thread->start();
    ready.wait();
  }
  // Cancel comes first so that once the posted stop makes runUntil return, the while loop exits;
  // waiting on `done` keeps the members alive until the thread's lambda, which uses this, has
  // finished.
  ~LoopThread() {
    thread->cancel();
    // The block captures its own shared_ptr to the loop rather than this.
    auto rl = loop;
    rl->perform([rl] { rl->stop(); });
    done.wait();
  }
  std::shared_ptr<Thread> thread;
  std::shared_ptr<RunLoop> loop;
  Semaphore ready, done;
};

void BM_RunLoopRoundTrip(benchmark::State& state) {
  LoopThread worker;
  Semaphore answered;
  for (auto _ : state) {
    // One iteration is a full round trip: post a block to the worker's loop, then wait until it
    // has run there.
    worker.loop->perform([&] { answered.signal(); }, RunLoopMode::Default);
    answered.wait();
  }
}
BENCHMARK(BM_RunLoopRoundTrip)->UseRealTime();

// The same handoff by hand: a one-slot mailbox guarded by m and cv, and the answer under a
// separate mutex am and acv.
void BM_BareConditionVariableRoundTrip(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  std::function<void()> slot;
  bool stop = false;
  std::mutex am;
  std::condition_variable acv;
  bool answered = false;
  std::thread worker([&] {
    std::unique_lock lock(m);
    for (;;) {
      // Stop is tested before the slot, so shutdown wins over a pending block.
      cv.wait(lock, [&] { return stop || slot; });
      if (stop) return;
      auto block = std::move(slot);
      slot = nullptr;
      // The block runs with m released, so signalling the answer under am never nests inside m.
      lock.unlock();
      block();
      lock.lock();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard lock(m);
      slot = [&] {
        std::lock_guard l(am);
        answered = true;
        acv.notify_one();
      };
    }
    cv.notify_one();
    std::unique_lock lock(am);
    acv.wait(lock, [&] { return answered; });
    // Reset under am, so the next iteration waits for a fresh answer.
    answered = false;
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_one();
  worker.join();
}
BENCHMARK(BM_BareConditionVariableRoundTrip)->UseRealTime();

// Both handoffs in one run, so the ratio compares like with like on this
// machine at this moment.
void BM_RunLoopVersusBareHandoffRatio(benchmark::State& state) {
  constexpr int kRounds = 2000;
  LoopThread worker;
  Semaphore answered;
  std::mutex m;
  std::condition_variable cv;
  // One mutex and one condition variable carry request, reply and stop; notify_all is needed
  // because both threads wait on the same cv.
  bool request = false, reply = false, stop = false;
  std::thread bare([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return stop || request; });
      if (stop) return;
      request = false;
      reply = true;
      cv.notify_all();
    }
  });
  double loopSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      worker.loop->perform([&] { answered.signal(); }, RunLoopMode::Default);
      answered.wait();
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      std::unique_lock lock(m);
      request = true;
      cv.notify_all();
      cv.wait(lock, [&] { return reply; });
      reply = false;
    }
    auto t2 = std::chrono::steady_clock::now();
    loopSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  bare.join();
  // Times are summed over all iterations: 5 iterations make 10,000 round trips of each kind.
  const double rounds = static_cast<double>(state.iterations()) * kRounds;
  state.counters["runloop_ns"] = loopSeconds / rounds * 1e9;
  state.counters["bare_ns"] = bareSeconds / rounds * 1e9;
  // Above 1 means the run-loop handoff is slower than the bare one.
  state.counters["ratio"] = loopSeconds / bareSeconds;
}
BENCHMARK(BM_RunLoopVersusBareHandoffRatio)->UseRealTime()->Iterations(5);

void BM_TimerInsertWith10000Pending(benchmark::State& state) {
  // No thread runs this loop, so the timers are only inserted and none ever fires.
  auto loop = std::make_shared<RunLoop>();
  const double base = uptime() + 3600;
  // 10,000 timers one millisecond apart, due from one hour ahead to almost ten seconds after that.
  for (int i = 0; i < 10000; ++i) loop->addTimer(Timer::make(base + i * 0.001, 0, [] {}), RunLoopMode::Default);
  double offset = 0;
  for (auto _ : state) {
    // Each new timer lands among the pending ones, 5 s after the first, moving 0.1 ms further per
    // iteration, so it falls between existing timers until it passes the last one after 50,000
    // iterations.
    auto timer = Timer::make(base + 5 + offset, 0, [] {});
    loop->addTimer(timer, RunLoopMode::Default);
    timer->invalidate();  // keep the pending count at 10,000
    offset += 0.0001;
  }
  // Drops every pending timer before the loop is destroyed.
  loop->discardAll();
}
BENCHMARK(BM_TimerInsertWith10000Pending);

}  // namespace
