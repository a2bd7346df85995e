#pragma once

class AddonLoader;
class HostTimeline;

// One earbud session as the host application drives it, against the real
// EarLinkRelay program the plug-in starts beside itself: MacSPPXPCBridge made
// by name, started, the device list, a connect, bytes sent and their echo with
// the pending count, a disconnect, then a forced restart of the relay with its
// respawn and the "bridgeServiceRestarted" disconnect. Runs on the real clock
// (it spans processes), so it runs before anything installs the virtual one.
// Returns false when a step does not happen within its bound.
class EarbudRoad {
 public:
  EarbudRoad(const AddonLoader& addon, HostTimeline& timeline) : addon_(addon), timeline_(timeline) {}
  bool run();

 private:
  const AddonLoader& addon_;
  HostTimeline& timeline_;
};
