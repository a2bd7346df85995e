// The host application stand-in: loads the plug-in, creates its classes by
// name and drives them on its main thread, printing what happens.
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "host_sim/AddonLoader.h"
#include "host_sim/DictationRoad.h"
#include "host_sim/EarbudRoad.h"
#include "host_sim/HostTimeline.h"
#include "host_sim/IndicatorRoad.h"
#include "host_sim/WindowRoad.h"
#include "platform/foundation/Log.h"

namespace {

// Counts log lines so the timeline can show that loading ran no plug-in code.
class CountingSink final : public platform::LogSink {
 public:
  void write(const platform::LogRecord&) override {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
};

constexpr const char* kHostVisibleClasses[] = {
    "MacBridge", "GlobalRecordingIndicatorPanelController", "MacUpdater", "MacSPPXPCBridge",
    "TextFieldInfo", "PasteVerificationDiagnostic",
};

}  // namespace

int main() {
  HostTimeline timeline;
  auto sink = std::make_shared<CountingSink>();
  platform::log::addSink(sink);

  timeline.section("Loading the plug-in");
  AddonLoader addon;
  if (!addon.load()) {
    timeline.say("could not load the plug-in: {}", addon.error());
    return 1;
  }
  timeline.say("loaded {}", addon.path());
  timeline.say("plug-in log lines written while loading: {} (loading runs none of its code)", sink->count());

  timeline.section("Looking up host-visible classes");
  int found = 0;
  for (const char* name : kHostVisibleClasses) {
    const platform::runtime::Class* cls = addon.classNamed(name);
    if (cls) ++found;
    timeline.say("{}: {}", name, cls ? "available" : "missing");
  }
  timeline.say("unknown name \"NoSuchClass\": {}", addon.classNamed("NoSuchClass") ? "found (wrong)" : "none");
  timeline.say("{} of {} host-visible classes available", found, std::size(kHostVisibleClasses));

  // The earbud road spans processes on the real clock; the dictation road
  // installs the virtual clock, so it comes last.
  const bool earbudRoadRan = EarbudRoad(addon, timeline).run();
  const bool roadRan = DictationRoad(addon, timeline).run() && earbudRoadRan;
  // The recording indicator, on the same virtual clock.
  const bool indicatorRoadRan = IndicatorRoad(addon, timeline).run();
  // Windows and quitting, on the same virtual clock.
  const bool windowRoadRan = WindowRoad(addon, timeline).run();

  platform::log::removeSink(sink);
  return roadRan && indicatorRoadRan && windowRoadRan ? 0 : 1;
}
