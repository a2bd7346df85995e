/*
 * A process-wide simulated application world that keeps running applications by process
 * identifier, the host's own application, the frontmost pid, activation and open records, event
 * monitors and the Reduce Motion flag, all behind one mutex. Each method takes the lock only
 * around its own state and releases it before posting workspace notifications or calling handlers
 * and completions, so those can call back into the world. Every frontmost change bumps a
 * generation counter, which lets a delayed change from setFrontmostAfter notice that the front
 * moved in the meantime. Open completions and delayed changes run on a lazily made serial
 * workspace queue.
 */
#include "platform/appkit/sim/AppKitWorld.h"

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/appkit/sim/PasteboardControl.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Process.h"

namespace platform::sim {

AppKitWorld& AppKitWorld::shared() {
  // The world is allocated once and never deleted, so it stays usable while other statics are
  // destroyed at exit.
  static AppKitWorld* world = new AppKitWorld;
  return *world;
}

void AppKitWorld::reset() {
  {
    std::lock_guard lock(mutex_);
    apps_.clear();
    simApps_.clear();
    current_.reset();
    frontmost_ = 0;
    // Bumping the generation drops any setFrontmostAfter change still waiting on the workspace
    // queue.
    ++frontmostGeneration_;
    activations_.clear();
    mailHandler_.reset();
    openFailure_.reset();
    opens_.clear();
    monitors_.clear();
    globalMonitors_.clear();
    reduceMotion_ = false;
  }
  // The other simulated worlds are reset after mutex_ is released; queue_ and nextMonitor_ are
  // kept, so monitor tokens keep counting up across resets.
  EventQueue::clear();
  PasteboardControl::reset();
  WindowWorld::reset();
}

std::shared_ptr<RunningApplication> AppKitWorld::addRunningApplication(int pid,
                                                                       std::optional<std::string> bundleIdentifier,
                                                                       std::optional<std::string> bundleURL,
                                                                       std::string name) {
  auto app = RunningApplication::make(pid, std::move(bundleIdentifier), std::move(bundleURL), std::move(name));
  std::lock_guard lock(mutex_);
  // A pid already present is replaced by the new application object.
  apps_[pid] = app;
  return app;
}

// An unknown pid returns at once and posts nothing. The frontmost pid is cleared and the simulated
// application dropped before the notification, while the running application stays in apps_ until
// after it.
void AppKitWorld::terminate(int pid) {
  std::shared_ptr<RunningApplication> app;
  {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(pid);
    if (it == apps_.end()) return;
    app = it->second;
    simApps_.erase(pid);
    if (frontmost_ == pid) frontmost_ = 0;
  }
  app->markTerminated();
  AccessibilityWorld::shared().removeApplication(pid);
  plist::Value userInfo = plist::Value::object();
  userInfo[kWorkspaceApplicationKey] = pid;
  // The application stays known while it is announced, so observers can
  // look it up.
  Workspace::shared().notificationCenter().post(kWorkspaceDidTerminateApplicationNotification, &Workspace::shared(),
                                                userInfo);
  std::lock_guard lock(mutex_);
  // The entry is erased only if it is still the same object, so an application added under the
  // same pid by an observer during the notification stays.
  if (auto it = apps_.find(pid); it != apps_.end() && it->second == app) apps_.erase(it);
}

std::shared_ptr<RunningApplication> AppKitWorld::application(int pid) const {
  std::lock_guard lock(mutex_);
  // The host is checked first, so its pid answers current_ even if apps_ also holds that pid.
  if (current_ && current_->processIdentifier() == pid) return current_;
  auto it = apps_.find(pid);
  return it == apps_.end() ? nullptr : it->second;
}

void AppKitWorld::setFrontmost(int pid) {
  std::lock_guard lock(mutex_);
  frontmost_ = pid;
  ++frontmostGeneration_;
}

void AppKitWorld::setFrontmostAfter(double delay, int pid) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    // The generation is read now; if any later frontmost change or reset moves it on (say from 5
    // to 6), the delayed block sees 6 != 5 and does nothing.
    generation = frontmostGeneration_;
  }
  workspaceQueue()->asyncAfter(delay, [this, pid, generation] {
    std::lock_guard lock(mutex_);
    // A reset in between cancels the change.
    if (frontmostGeneration_ != generation) return;
    frontmost_ = pid;
    ++frontmostGeneration_;
  });
}

std::shared_ptr<RunningApplication> AppKitWorld::frontmost() const {
  std::lock_guard lock(mutex_);
  if (frontmost_ == 0) return nullptr;
  if (current_ && current_->processIdentifier() == frontmost_) return current_;
  auto it = apps_.find(frontmost_);
  // A pid set as frontmost whose application was marked terminated, or is unknown, answers
  // nullptr.
  if (it == apps_.end() || it->second->isTerminated()) return nullptr;
  return it->second;
}

// Posted synchronously with the workspace as sender and no user information.
void AppKitWorld::postDidWake() { Workspace::shared().notificationCenter().post(kWorkspaceDidWakeNotification, &Workspace::shared()); }

void AppKitWorld::setCurrentApplication(std::optional<std::string> bundleIdentifier,
                                        std::optional<std::string> bundleURL) {
  // Each call replaces the host with a new object named "Host" under this process's pid.
  auto app = RunningApplication::make(process::getpid(), std::move(bundleIdentifier), std::move(bundleURL), "Host");
  std::lock_guard lock(mutex_);
  current_ = app;
}

std::shared_ptr<RunningApplication> AppKitWorld::currentApplication() {
  std::lock_guard lock(mutex_);
  // After reset, or before any setCurrentApplication, the host is made here without bundle
  // identifier or URL.
  if (!current_) current_ = RunningApplication::make(process::getpid(), std::nullopt, std::nullopt, "Host");
  return current_;
}

std::vector<AppKitWorld::ActivationRecord> AppKitWorld::activationRecords() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

// Records in call order and reports true; only with makeFrontmost does it move the front and
// cancel pending delayed changes.
bool AppKitWorld::recordActivation(int pid, std::string call, bool makeFrontmost) {
  std::lock_guard lock(mutex_);
  activations_.push_back({pid, std::move(call)});
  if (makeFrontmost) {
    frontmost_ = pid;
    ++frontmostGeneration_;
  }
  return true;
}

void AppKitWorld::setMailHandler(std::optional<std::string> applicationURL) {
  std::lock_guard lock(mutex_);
  mailHandler_ = std::move(applicationURL);
}

std::optional<std::string> AppKitWorld::mailHandler() const {
  std::lock_guard lock(mutex_);
  return mailHandler_;
}

void AppKitWorld::setOpenFailure(std::optional<std::string> errorDescription) {
  std::lock_guard lock(mutex_);
  openFailure_ = std::move(errorDescription);
}

std::vector<AppKitWorld::OpenRecord> AppKitWorld::openRecords() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::shared_ptr<Queue> AppKitWorld::workspaceQueue() {
  std::lock_guard lock(mutex_);
  // Made on first use and kept across reset, so work already queued still runs on the same serial
  // queue.
  if (!queue_) queue_ = Queue::makeSerial("sim.workspace", QualityOfService::Utility);
  return queue_;
}

void AppKitWorld::open(const std::string& url, const WorkspaceOpenConfiguration& configuration,
                       Workspace::OpenCompletion completion) {
  std::optional<std::string> failure;
  std::shared_ptr<RunningApplication> opened;
  {
    std::lock_guard lock(mutex_);
    // Every open is recorded, even one that then fails.
    opens_.push_back({url, configuration});
    failure = openFailure_;
    if (!failure) {
      // The host is matched before apps_; within apps_ the `!opened` test keeps the lowest pid
      // whose bundle URL equals `url`, e.g. pids 12 and 40 both matching give 12.
      if (current_ && current_->bundleURL() == url) opened = current_;
      for (const auto& [pid, app] : apps_) {
        if (!opened && app->bundleURL() == url) opened = app;
      }
      if (!opened) failure = "The application \"" + url + "\" could not be found.";
    }
    // Only a successful open with `activates` moves the front; a configured failure leaves it
    // unchanged.
    if (opened && configuration.activates) {
      frontmost_ = opened->processIdentifier();
      ++frontmostGeneration_;
    }
  }
  // Without a completion the open is still recorded and may have changed the frontmost
  // application.
  if (!completion) return;
  // The completion runs later on the workspace queue, after the lock is released.
  workspaceQueue()->async([completion = std::move(completion), opened, failure] {
    completion(failure ? nullptr : opened, failure);
  });
}

std::vector<std::shared_ptr<RunningApplication>> AppKitWorld::runningApplications() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<RunningApplication>> out;
  // The host comes first, then apps_ in pid order, including one that is marked terminated while
  // its notification is being posted.
  if (current_) out.push_back(current_);
  for (const auto& [pid, app] : apps_) out.push_back(app);
  return out;
}

Event::MonitorToken AppKitWorld::addLocalMonitor(EventMask mask, Event::LocalMonitorHandler handler) {
  std::lock_guard lock(mutex_);
  // Local and global monitors draw tokens from one counter starting at 1, so removeMonitor can
  // erase a token from both maps.
  Event::MonitorToken token = nextMonitor_++;
  monitors_[token] = Monitor{mask, std::move(handler)};
  return token;
}

void AppKitWorld::removeLocalMonitor(Event::MonitorToken token) {
  std::lock_guard lock(mutex_);
  monitors_.erase(token);
}

std::vector<EventMask> AppKitWorld::localMonitorMasks() const {
  std::lock_guard lock(mutex_);
  std::vector<EventMask> out;
  // Tokens grow with each add, so map order is install order.
  for (const auto& [token, monitor] : monitors_) out.push_back(monitor.mask);
  return out;
}

std::shared_ptr<Event> AppKitWorld::dispatchLocalEvent(std::shared_ptr<Event> event) {
  std::vector<Event::MonitorToken> tokens;
  {
    std::lock_guard lock(mutex_);
    // Tokens are copied first so handlers run without the lock; monitors added during dispatch are
    // not called for this event.
    for (const auto& [token, monitor] : monitors_) tokens.push_back(token);
  }
  for (Event::MonitorToken token : tokens) {
    if (!event) break;
    Event::LocalMonitorHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = monitors_.find(token);
      // A monitor removed by an earlier handler is skipped, as is one whose mask lacks the event's
      // type.
      if (it == monitors_.end() || !(it->second.mask & eventMaskFromType(event->type))) continue;
      handler = it->second.handler;
    }
    // Each handler gets what the previous one returned; returning null stops the chain and null is
    // the result.
    event = handler(std::move(event));
  }
  return event;
}

Event::MonitorToken AppKitWorld::addGlobalMonitor(EventMask mask, Event::GlobalMonitorHandler handler) {
  std::lock_guard lock(mutex_);
  Event::MonitorToken token = nextMonitor_++;
  globalMonitors_[token] = GlobalMonitor{mask, std::move(handler)};
  return token;
}

void AppKitWorld::removeMonitor(Event::MonitorToken token) {
  std::lock_guard lock(mutex_);
  monitors_.erase(token);
  globalMonitors_.erase(token);
}

std::vector<EventMask> AppKitWorld::globalMonitorMasks() const {
  std::lock_guard lock(mutex_);
  std::vector<EventMask> out;
  for (const auto& [token, monitor] : globalMonitors_) out.push_back(monitor.mask);
  return out;
}

void AppKitWorld::dispatchGlobalEvent(const std::shared_ptr<Event>& event) {
  // A null event reaches no monitor; handlers cannot replace or swallow the event, unlike local
  // monitors.
  if (!event) return;
  std::vector<Event::MonitorToken> tokens;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, monitor] : globalMonitors_) tokens.push_back(token);
  }
  for (Event::MonitorToken token : tokens) {
    Event::GlobalMonitorHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = globalMonitors_.find(token);
      if (it == globalMonitors_.end() || !(it->second.mask & eventMaskFromType(event->type))) continue;
      handler = it->second.handler;
    }
    // Each monitor gets its own copy, as the system hands them out.
    handler(std::make_shared<Event>(*event));
  }
}

void AppKitWorld::setReduceMotion(bool reduceMotion) {
  {
    std::lock_guard lock(mutex_);
    // Setting the current value posts nothing.
    if (reduceMotion_ == reduceMotion) return;
    reduceMotion_ = reduceMotion;
  }
  Workspace::shared().notificationCenter().post(kWorkspaceAccessibilityDisplayOptionsDidChangeNotification,
                                                &Workspace::shared());
}

bool AppKitWorld::reduceMotion() const {
  std::lock_guard lock(mutex_);
  return reduceMotion_;
}

void AppKitWorld::registerSimApplication(const std::shared_ptr<SimApplication>& app) {
  std::lock_guard lock(mutex_);
  // The world keeps the application alive until terminate or reset drops it; a later registration
  // with the same pid replaces it.
  simApps_[app->processIdentifier()] = app;
}

std::shared_ptr<SimApplication> AppKitWorld::simApplication(int pid) const {
  std::lock_guard lock(mutex_);
  auto it = simApps_.find(pid);
  return it == simApps_.end() ? nullptr : it->second;
}

std::shared_ptr<SimApplication> AppKitWorld::frontmostSimApplication() const {
  std::lock_guard lock(mutex_);
  // Looks up the frontmost pid directly, whether or not its running application is marked
  // terminated.
  auto it = simApps_.find(frontmost_);
  return it == simApps_.end() ? nullptr : it->second;
}

}  // namespace platform::sim
