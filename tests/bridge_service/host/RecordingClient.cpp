/*
 * Records every client-protocol callback and every reply as a one-line text event, in arrival
 * order, with a flag for whether it arrived on the main thread. Each callback formats its
 * arguments into a `name(args)` string and hands it to add, which appends under the mutex;
 * availableDevicesChanged also keeps its list as the last one seen. The query methods all start
 * from a locked copy taken by events() and then filter or split that copy without holding the
 * lock, so a test can read while events still arrive. clear empties the event log but leaves the
 * last device list in place.
 */
#include "tests/bridge_service/host/RecordingClient.h"

#include <fmt/format.h>

#include "platform/foundation/Thread.h"

namespace earlink::bridge::testing {

namespace {

// Optional strings are written quoted, or as nil when absent: an address "AA-BB" logs as
// `"AA-BB"`, and no address logs as `nil`.
std::string quoted(const std::optional<std::string>& text) {
  return text ? fmt::format("\"{}\"", *text) : std::string("nil");
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// Takes the text before the first "(", so `reply(YES, nil)` gives `reply`; a line with no "("
// comes back whole, because find yields npos and substr then keeps everything.
std::string nameOf(const std::string& text) { return text.substr(0, text.find('(')); }

}  // namespace

void RecordingClient::bridgeDidReceiveData(const SPPBridgeData& data, SessionGeneration generation) {
  std::string hex;
  // Each byte is written as two lowercase hex digits with no separator, so the bytes 0xca 0xfe log
  // as `cafe`.
  for (auto byte : data) hex += fmt::format("{:02x}", byte);
  add(fmt::format("bridgeDidReceiveData({}, {})", hex, generation));
}

void RecordingClient::bridgeDidDisconnectWithReason(const std::string& reason, SessionGeneration generation) {
  add(fmt::format("bridgeDidDisconnect(\"{}\", {})", reason, generation));
}

void RecordingClient::bridgeDidConnectWithGeneration(SessionGeneration generation) {
  add(fmt::format("bridgeDidConnect({})", generation));
}

void RecordingClient::bridgeOutputReadyWithGeneration(SessionGeneration generation) {
  add(fmt::format("bridgeOutputReady({})", generation));
}

void RecordingClient::deviceDidConnect(const SPPBridgeDeviceInfo& device) {
  add(fmt::format("deviceDidConnect({})", describe(device)));
}

void RecordingClient::deviceDidDisconnect(const SPPBridgeDeviceInfo& device) {
  add(fmt::format("deviceDidDisconnect({})", describe(device)));
}

void RecordingClient::bridgeStateChangedWithIsConnected(bool isConnected,
                                                        std::optional<std::string> connectedDeviceAddress,
                                                        SessionGeneration generation) {
  add(fmt::format("bridgeStateChanged({}, {}, {})", yesNo(isConnected), quoted(connectedDeviceAddress), generation));
}

void RecordingClient::bridgePendingTxCountChanged(std::int64_t pendingCount, SendSequence sendsSeen) {
  add(fmt::format("bridgePendingTxCountChanged({}, {})", pendingCount, sendsSeen));
}

void RecordingClient::availableDevicesChanged(const SPPBridgeDeviceList& devices) {
  {
    // The list is stored in its own locked scope before add is called, because add takes the same
    // non-recursive mutex again and holding this guard across it would deadlock.
    std::lock_guard guard(mutex_);
    lastDeviceList_ = devices;
  }
  add(fmt::format("availableDevicesChanged({})", describe(devices)));
}

void RecordingClient::bridgeSuspectsWedgeWithReason(const std::string& reason, SessionGeneration generation) {
  add(fmt::format("bridgeSuspectsWedge(\"{}\", {})", reason, generation));
}

SPPBridgeXPCConnectReply RecordingClient::connectReply() {
  // The reply captures only a raw this, so the client has to outlive every call to it.
  return [this](bool ok, std::optional<std::string> reason) {
    add(fmt::format("reply({}, {})", yesNo(ok), quoted(reason)));
  };
}

SPPBridgeXPCReply RecordingClient::reply() {
  return [this] { add("reply()"); };
}

// Returns a copy made under the lock, so a later event never changes a result already handed back.
std::vector<RecordingClient::Event> RecordingClient::events() const {
  std::lock_guard guard(mutex_);
  return events_;
}

std::vector<std::string> RecordingClient::texts() const {
  std::vector<std::string> out;
  for (const auto& event : events()) out.push_back(event.text);
  return out;
}

std::vector<std::string> RecordingClient::names() const {
  std::vector<std::string> out;
  for (const auto& event : events()) out.push_back(nameOf(event.text));
  return out;
}

// Compares the whole name, so textsWithout("reply") drops `reply()` and `reply(YES, nil)` but
// keeps `bridgeDidConnect(3)`.
std::vector<std::string> RecordingClient::textsWithout(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& text : texts()) {
    if (nameOf(text) != name) out.push_back(text);
  }
  return out;
}

std::vector<std::string> RecordingClient::namesWithout(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& each : names()) {
    if (each != name) out.push_back(each);
  }
  return out;
}

int RecordingClient::count(const std::string& name) const {
  int n = 0;
  for (const auto& each : names()) n += each == name ? 1 : 0;
  return n;
}

std::optional<SPPBridgeDeviceList> RecordingClient::lastDeviceList() const {
  std::lock_guard guard(mutex_);
  return lastDeviceList_;
}

// Only the event log is emptied; lastDeviceList still returns the list stored before clear.
void RecordingClient::clear() {
  std::lock_guard guard(mutex_);
  events_.clear();
}

// Joins each device's dump with ", " inside brackets; an empty list logs as `[]`.
std::string RecordingClient::describe(const SPPBridgeDeviceList& devices) {
  std::string out = "[";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) out += ", ";
    out += describe(devices[i]);
  }
  return out + "]";
}

std::string RecordingClient::describe(const SPPBridgeDeviceInfo& device) { return device.dump(); }

void RecordingClient::add(std::string text) {
  // The thread is read before the lock is taken, so the flag records the calling thread.
  const bool onMain = platform::Thread::isMainThread();
  std::lock_guard guard(mutex_);
  events_.push_back({std::move(text), onMain});
}

}  // namespace earlink::bridge::testing
