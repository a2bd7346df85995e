#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"

// The simulated application world: running applications, the frontmost one,
// this process's own application, workspace opens and notifications, and the
// application's local event monitors.
namespace platform::sim {

class SimApplication;

class AppKitWorld {
 public:
  static AppKitWorld& shared();

  // No applications but this process's own, none frontmost, empty pasteboard,
  // no monitors, no queued events, no records, no mail handler, opens succeed.
  void reset();

  std::shared_ptr<RunningApplication> addRunningApplication(int pid, std::optional<std::string> bundleIdentifier,
                                                            std::optional<std::string> bundleURL, std::string name);
  // Marks the application terminated, drops it (and its Accessibility side),
  // and posts the did-terminate notification on the calling thread.
  void terminate(int pid);
  std::shared_ptr<RunningApplication> application(int pid) const;

  // 0: nothing frontmost.
  void setFrontmost(int pid);
  // Changes the frontmost application `delay` seconds of virtual time from now.
  void setFrontmostAfter(double delay, int pid);
  std::shared_ptr<RunningApplication> frontmost() const;

  // Posts the workspace did-wake notification on the calling thread.
  void postDidWake();

  // This process's own application (the host), pid = process::getpid().
  void setCurrentApplication(std::optional<std::string> bundleIdentifier, std::optional<std::string> bundleURL);
  // "unhide" and "activateWithOptions:<options>" calls on any application, in order.
  struct ActivationRecord {
    int pid;
    std::string call;
    bool operator==(const ActivationRecord&) const = default;
  };
  std::vector<ActivationRecord> activationRecords() const;

  void setMailHandler(std::optional<std::string> applicationURL);
  // Every later open fails with this description (none: opens succeed).
  void setOpenFailure(std::optional<std::string> errorDescription);
  struct OpenRecord {
    std::string url;
    WorkspaceOpenConfiguration configuration;
    bool operator==(const OpenRecord&) const = default;
  };
  std::vector<OpenRecord> openRecords() const;
  // The thread workspace completions run on.
  std::shared_ptr<Queue> workspaceQueue();

  // Local event monitors: the masks installed, in order, and a simulated event
  // passed through them as the application would (main thread).
  std::vector<EventMask> localMonitorMasks() const;
  std::shared_ptr<Event> dispatchLocalEvent(std::shared_ptr<Event> event);
  // Global monitors: the masks installed, in order, and an event of another
  // application shown to them (main thread).
  std::vector<EventMask> globalMonitorMasks() const;
  void dispatchGlobalEvent(const std::shared_ptr<Event>& event);

  // The Reduce Motion accessibility setting; a change posts the display
  // options notification on the workspace centre (calling thread).
  void setReduceMotion(bool reduceMotion);
  bool reduceMotion() const;

  // Simulated applications by process identifier (kept alive by the world).
  void registerSimApplication(const std::shared_ptr<SimApplication>& app);
  std::shared_ptr<SimApplication> simApplication(int pid) const;
  std::shared_ptr<SimApplication> frontmostSimApplication() const;

  // Used by the stand-in classes.
  std::vector<std::shared_ptr<RunningApplication>> runningApplications() const;
  std::shared_ptr<RunningApplication> currentApplication();
  bool recordActivation(int pid, std::string call, bool makeFrontmost);
  void open(const std::string& url, const WorkspaceOpenConfiguration& configuration, Workspace::OpenCompletion completion);
  std::optional<std::string> mailHandler() const;
  Event::MonitorToken addLocalMonitor(EventMask mask, Event::LocalMonitorHandler handler);
  void removeLocalMonitor(Event::MonitorToken token);
  Event::MonitorToken addGlobalMonitor(EventMask mask, Event::GlobalMonitorHandler handler);
  // A local or a global monitor.
  void removeMonitor(Event::MonitorToken token);

 private:
  AppKitWorld() = default;

  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<RunningApplication>> apps_;
  std::map<int, std::shared_ptr<SimApplication>> simApps_;
  std::shared_ptr<RunningApplication> current_;
  int frontmost_ = 0;
  std::uint64_t frontmostGeneration_ = 0;
  std::vector<ActivationRecord> activations_;
  std::optional<std::string> mailHandler_;
  std::optional<std::string> openFailure_;
  std::vector<OpenRecord> opens_;
  std::shared_ptr<Queue> queue_;
  struct Monitor {
    EventMask mask;
    Event::LocalMonitorHandler handler;
  };
  std::map<Event::MonitorToken, Monitor> monitors_;
  Event::MonitorToken nextMonitor_ = 1;
  struct GlobalMonitor {
    EventMask mask;
    Event::GlobalMonitorHandler handler;
  };
  std::map<Event::MonitorToken, GlobalMonitor> globalMonitors_;
  bool reduceMotion_ = false;
};

}  // namespace platform::sim
