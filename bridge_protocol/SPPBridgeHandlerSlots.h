#pragma once

#include <mutex>

#include "bridge_protocol/SPPBridgeProtocolNative.h"

namespace earlink::bridge {

// The handler slots of a bridge implementation. The plain and the session
// form of an event share one slot: a plain block is wrapped into a session
// handler that drops the generation, and whichever setter ran last wins.
// Blocks are copied in and kept until replaced; readers get a copy, so a
// handler can be called after the lock is released.
class SPPBridgeHandlerSlots final {
 public:
  void setDataReceivedHandler(SPPBridgeDataHandler handler);
  void setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler);
  void setDisconnectedHandler(SPPBridgeReasonHandler handler);
  void setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler);
  void setConnectedHandler(SPPBridgeEventHandler handler);
  void setSessionConnectedHandler(SPPBridgeSessionEventHandler handler);
  void setOutputReadyHandler(SPPBridgeEventHandler handler);
  void setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler);
  void setDeviceConnectedHandler(SPPBridgeDeviceHandler handler);
  void setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler);

  // Empty functions when no handler is set.
  SPPBridgeSessionDataHandler dataReceivedHandler() const;
  SPPBridgeSessionReasonHandler disconnectedHandler() const;
  SPPBridgeSessionEventHandler connectedHandler() const;
  SPPBridgeSessionEventHandler outputReadyHandler() const;
  SPPBridgeDeviceHandler deviceConnectedHandler() const;
  SPPBridgeDeviceHandler deviceDisconnectedHandler() const;

 private:
  template <typename Slot>
  void store(Slot& slot, Slot handler);
  template <typename Slot>
  Slot load(const Slot& slot) const;

  mutable std::mutex lock_;
  SPPBridgeSessionDataHandler dataReceived_;
  SPPBridgeSessionReasonHandler disconnected_;
  SPPBridgeSessionEventHandler connected_;
  SPPBridgeSessionEventHandler outputReady_;
  SPPBridgeDeviceHandler deviceConnected_;
  SPPBridgeDeviceHandler deviceDisconnected_;
};

}  // namespace earlink::bridge
