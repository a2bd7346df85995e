/*
 * A Thread runs its body on a detached std::thread that holds a shared_ptr to the Thread until the
 * body ends. start runs once and registers the thread with the clock backend; the new thread
 * records itself in a thread-local weak pointer, waits at a process-wide start gate while new
 * threads are held, applies its name and priority, runs the body and reports its end to the same
 * backend. Name, quality of service and priority are guarded by the object's mutex.
 */
#include "platform/foundation/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/VirtualClock.h"

namespace platform {
namespace {

// Weak, so the thread-local never keeps its Thread alive.
thread_local std::weak_ptr<Thread> tlsCurrentThread;

struct StartGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool holding = false;
};

StartGate& startGate() {
  static auto* gate = new StartGate;
  return *gate;
}
// Threads not started through Thread keep this default.
thread_local double tlsPriority = 0.5;

void applyKernelName(const std::string& name) {
  // The kernel keeps 15 bytes; the full name stays in the object.
  std::string shortName = name.substr(0, 15);
  // Names only the calling thread, which is why setName applies it only from inside the thread
  // itself.
  pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace

std::shared_ptr<Thread> Thread::make(std::function<void()> body) {
  return std::make_shared<Thread>(Key(), std::move(body));
}

Thread::Thread(Key, std::function<void()> body) : body_(std::move(body)) {}

std::shared_ptr<Thread> Thread::current() { return tlsCurrentThread.lock(); }

// On Linux the main thread's kernel thread id equals the process id.
bool Thread::isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void Thread::setCurrentThreadPriority(double priority) { tlsPriority = priority; }

void Thread::setHoldingNewThreads(bool hold) {
  StartGate& gate = startGate();
  std::lock_guard lock(gate.mutex);
  gate.holding = hold;
  // Wakes held threads; each rechecks holding and goes on only once it is false.
  Clock::notifyAll(gate.cv);
}

void Thread::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
  // From another thread the name is only stored; main() applies it when the thread starts.
  if (tlsCurrentThread.lock().get() == this) applyKernelName(name_);
}

std::string Thread::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Thread::setQualityOfService(QualityOfService qos) {
  std::lock_guard lock(mutex_);
  qos_ = qos;
}

QualityOfService Thread::qualityOfService() const {
  std::lock_guard lock(mutex_);
  return qos_;
}

void Thread::setThreadPriority(double priority) {
  std::lock_guard lock(mutex_);
  priority_ = priority;
}

double Thread::threadPriority() const {
  std::lock_guard lock(mutex_);
  return priority_;
}

void Thread::start() {
  // exchange makes a second start a no-op.
  if (started_.exchange(true)) return;
  executing_.store(true, std::memory_order_release);
  // Kept so the end is reported to the same backend that counted the start.
  countedBy_ = &detail::clockBackend();
  // Counted before the thread exists, so the backend sees it even while it waits at the start
  // gate.
  countedBy_->threadStarted();
  // The lambda owns a shared_ptr to the Thread, so the object lives until main() returns even if
  // every caller drops theirs.
  std::thread([self = shared_from_this()] { self->main(); }).detach();
}

void Thread::main() {
  detail::markCurrentThreadAsPlatformThread();
  tlsCurrentThread = weak_from_this();
  {
    StartGate& gate = startGate();
    std::unique_lock lock(gate.mutex);
    while (gate.holding) Clock::waitUntil(lock, gate.cv, kDistantFuture);
  }
  {
    std::lock_guard lock(mutex_);
    applyKernelName(name_);
    // A priority set before start is copied into this thread's thread-local here.
    tlsPriority = priority_;
  }
  body_();
  // Releases whatever the body captured as soon as it returns.
  body_ = nullptr;
  executing_.store(false, std::memory_order_release);
  finished_.store(true, std::memory_order_release);
  // Reported last, after the flags, to the backend stored by start.
  countedBy_->threadEnded();
}

}  // namespace platform
