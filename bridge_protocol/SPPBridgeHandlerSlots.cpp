/*
 * Keeps the bridge's six handler slots behind one mutex. Plain setters wrap their block into the
 * session form, which ignores the generation, so a plain setter and its session setter write the
 * same slot. Readers copy the slot under the lock, and callers invoke that copy with the lock
 * released. Device handlers have no session form and are stored as given.
 */
#include "bridge_protocol/SPPBridgeHandlerSlots.h"

#include <utility>

namespace earlink::bridge {

template <typename Slot>
void SPPBridgeHandlerSlots::store(Slot& slot, Slot handler) {
  // Declared before the locked block so that it outlives the guard; otherwise the destructors of
  // the old handler's captured values would run while lock_ is held.
  Slot previous;
  {
    std::lock_guard guard(lock_);
    previous = std::exchange(slot, std::move(handler));
  }
  // The replaced block (and what it captured) goes away outside the lock.
}

template <typename Slot>
Slot SPPBridgeHandlerSlots::load(const Slot& slot) const {
  std::lock_guard guard(lock_);
  return slot;
}

void SPPBridgeHandlerSlots::setDataReceivedHandler(SPPBridgeDataHandler handler) {
  SPPBridgeSessionDataHandler wrapped;
  // An empty plain handler leaves wrapped empty, so the slot is cleared instead of holding a
  // wrapper around nothing; readers then return an empty function.
  if (handler) {
    // The plain handler is moved into the capture, and the generation argument is discarded.
    wrapped = [handler = std::move(handler)](const SPPBridgeData& data, SessionGeneration) { handler(data); };
  }
  store(dataReceived_, std::move(wrapped));
}

// Session setters store as given, so an empty function clears the slot, exactly as an empty plain
// handler does.
void SPPBridgeHandlerSlots::setSessionDataReceivedHandler(SPPBridgeSessionDataHandler handler) {
  store(dataReceived_, std::move(handler));
}

void SPPBridgeHandlerSlots::setDisconnectedHandler(SPPBridgeReasonHandler handler) {
  SPPBridgeSessionReasonHandler wrapped;
  if (handler) {
    wrapped = [handler = std::move(handler)](const std::string& reason, SessionGeneration) { handler(reason); };
  }
  store(disconnected_, std::move(wrapped));
}

void SPPBridgeHandlerSlots::setSessionDisconnectedHandler(SPPBridgeSessionReasonHandler handler) {
  store(disconnected_, std::move(handler));
}

void SPPBridgeHandlerSlots::setConnectedHandler(SPPBridgeEventHandler handler) {
  SPPBridgeSessionEventHandler wrapped;
  if (handler) wrapped = [handler = std::move(handler)](SessionGeneration) { handler(); };
  store(connected_, std::move(wrapped));
}

void SPPBridgeHandlerSlots::setSessionConnectedHandler(SPPBridgeSessionEventHandler handler) {
  store(connected_, std::move(handler));
}

void SPPBridgeHandlerSlots::setOutputReadyHandler(SPPBridgeEventHandler handler) {
  SPPBridgeSessionEventHandler wrapped;
  if (handler) wrapped = [handler = std::move(handler)](SessionGeneration) { handler(); };
  store(outputReady_, std::move(wrapped));
}

void SPPBridgeHandlerSlots::setSessionOutputReadyHandler(SPPBridgeSessionEventHandler handler) {
  store(outputReady_, std::move(handler));
}

// Stored unwrapped, because device events carry no generation.
void SPPBridgeHandlerSlots::setDeviceConnectedHandler(SPPBridgeDeviceHandler handler) {
  store(deviceConnected_, std::move(handler));
}

void SPPBridgeHandlerSlots::setDeviceDisconnectedHandler(SPPBridgeDeviceHandler handler) {
  store(deviceDisconnected_, std::move(handler));
}

// Each reader returns a copy of the slot, which is empty when nothing was set or the slot was
// cleared.
SPPBridgeSessionDataHandler SPPBridgeHandlerSlots::dataReceivedHandler() const { return load(dataReceived_); }
SPPBridgeSessionReasonHandler SPPBridgeHandlerSlots::disconnectedHandler() const { return load(disconnected_); }
SPPBridgeSessionEventHandler SPPBridgeHandlerSlots::connectedHandler() const { return load(connected_); }
SPPBridgeSessionEventHandler SPPBridgeHandlerSlots::outputReadyHandler() const { return load(outputReady_); }
SPPBridgeDeviceHandler SPPBridgeHandlerSlots::deviceConnectedHandler() const { return load(deviceConnected_); }
SPPBridgeDeviceHandler SPPBridgeHandlerSlots::deviceDisconnectedHandler() const { return load(deviceDisconnected_); }

}  // namespace earlink::bridge
