#pragma once

class AddonLoader;
class HostTimeline;

// The host's own windows and quitting as the plug-in shapes them, on the
// virtual clock: the home window closed (hidden, not closed) and brought back
// by a Dock click, closed from its full-screen title bar (it leaves full
// screen, then hides), Command-Q and a quit Apple event both reaching the
// host's quit handler and quitting only after it proceeds, and an update
// check against the simulated feed. Runs after the dictation road, whose
// virtual clock it keeps. Returns false when a class cannot be made by name.
class WindowRoad {
 public:
  WindowRoad(const AddonLoader& addon, HostTimeline& timeline) : addon_(addon), timeline_(timeline) {}
  bool run();

 private:
  const AddonLoader& addon_;
  HostTimeline& timeline_;
};
