#pragma once

class AddonLoader;
class HostTimeline;

// One dictation as the host application drives it, on the virtual clock so
// that the printed times are exact: MacBridge made by name, the hotkey service
// started with JSON, the dictation chord typed, the focused field of the
// editor read and the visible text of a browser window collected (its tree
// switched on on demand), the transcript pasted into a
// simulated editor with each stage and its time, and a paste into an
// application that never asks for the data. Installs the virtual clock, so it
// runs last. Returns false when MacBridge cannot be made.
class DictationRoad {
 public:
  DictationRoad(const AddonLoader& addon, HostTimeline& timeline) : addon_(addon), timeline_(timeline) {}
  bool run();

 private:
  const AddonLoader& addon_;
  HostTimeline& timeline_;
};
