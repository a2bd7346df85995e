#pragma once

class AddonLoader;
class HostTimeline;

// The recording indicator as the host drives it through the controller it
// makes by name, on the virtual clock, over two screens with the Dock at the
// bottom of the first, the host's assets (one deliberately missing) and a
// visible host window: one dictation from starting to hidden, an error whose
// dismiss runs out, the status menu as the user reads it, a drag to the left
// edge that the host answers, and the pointer crossing to the second display
// while the icon rests. Everything printed is read from the simulated world
// (windows, views, layers and their animations, the menu bar), each line with
// the virtual time since the road began. Runs after the dictation road, whose
// virtual clock it keeps, and takes its screens, Dock and window away again.
// Returns false when the controller cannot be made or a selector reached no
// method.
class IndicatorRoad {
 public:
  IndicatorRoad(const AddonLoader& addon, HostTimeline& timeline) : addon_(addon), timeline_(timeline) {}
  bool run();

 private:
  const AddonLoader& addon_;
  HostTimeline& timeline_;
};
