/*
 * Checks SPPBridgeHandlerSlots, where a plain setter and its session setter fill the same slot:
 * the later setter wins, and a plain handler is called through the session signature with the
 * generation ignored. Setting an empty block clears the slot for both forms, nothing set reads as
 * empty, and the device handlers have slots of their own.
 */
#include "bridge_protocol/SPPBridgeHandlerSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace earlink::bridge {
namespace {

// What reached the host's blocks, one text per call.
struct Calls {
  // Each handler appends one text, so the order and number of calls can be compared in one
  // assertion.
  std::vector<std::string> entries;
};

// The session handler is set first, then the plain one replaces it in the shared slot.
TEST(SPPBridgeHandlerSlotsTest, PlainDataHandlerSetAfterSessionOneReplacesItAndDropsTheGeneration) {
  SPPBridgeHandlerSlots slots;
  Calls calls;
  slots.setSessionDataReceivedHandler(
      [&](const SPPBridgeData& data, SessionGeneration g) { calls.entries.push_back("session " + std::to_string(data.size()) + "@" + std::to_string(g)); });
  slots.setDataReceivedHandler([&](const SPPBridgeData& data) { calls.entries.push_back("plain " + std::to_string(data.size())); });

  // The slot is called with data and generation; only "plain 3" appears, so the plain handler ran
  // and the generation 7 went nowhere.
  slots.dataReceivedHandler()(SPPBridgeData{1, 2, 3}, 7);
  EXPECT_EQ(calls.entries, (std::vector<std::string>{"plain 3"}));
}

// Runs the disconnected, connected and output-ready pairs in both setting orders and expects only
// the handlers set last to run.
TEST(SPPBridgeHandlerSlotsTest, LaterSetterWinsForEveryEventThatHasBothForms) {
  struct Case {
    const char* name;
    bool sessionLast;
  };
  for (const Case& c : {Case{"plain then session", true}, Case{"session then plain", false}}) {
    SCOPED_TRACE(c.name);
    SPPBridgeHandlerSlots slots;
    Calls calls;
    auto plainReason = [&](const std::string& r) { calls.entries.push_back("plain disconnected " + r); };
    auto sessionReason = [&](const std::string& r, SessionGeneration g) {
      calls.entries.push_back("session disconnected " + r + "@" + std::to_string(g));
    };
    auto plainConnected = [&] { calls.entries.push_back("plain connected"); };
    auto sessionConnected = [&](SessionGeneration g) { calls.entries.push_back("session connected@" + std::to_string(g)); };
    auto plainReady = [&] { calls.entries.push_back("plain ready"); };
    auto sessionReady = [&](SessionGeneration g) { calls.entries.push_back("session ready@" + std::to_string(g)); };
    if (c.sessionLast) {
      slots.setDisconnectedHandler(plainReason);
      slots.setConnectedHandler(plainConnected);
      slots.setOutputReadyHandler(plainReady);
      slots.setSessionDisconnectedHandler(sessionReason);
      slots.setSessionConnectedHandler(sessionConnected);
      slots.setSessionOutputReadyHandler(sessionReady);
    } else {
      slots.setSessionDisconnectedHandler(sessionReason);
      slots.setSessionConnectedHandler(sessionConnected);
      slots.setSessionOutputReadyHandler(sessionReady);
      slots.setDisconnectedHandler(plainReason);
      slots.setConnectedHandler(plainConnected);
      slots.setOutputReadyHandler(plainReady);
    }
    // Generations 4, 5 and 6 appear in the texts only when the session handlers were set last.
    slots.disconnectedHandler()("requested", 4);
    slots.connectedHandler()(5);
    slots.outputReadyHandler()(6);
    if (c.sessionLast) {
      EXPECT_EQ(calls.entries, (std::vector<std::string>{"session disconnected requested@4", "session connected@5",
                                                         "session ready@6"}));
    } else {
      EXPECT_EQ(calls.entries,
                (std::vector<std::string>{"plain disconnected requested", "plain connected", "plain ready"}));
    }
  }
}

// A slot that was never set converts to false.
TEST(SPPBridgeHandlerSlotsTest, EmptyBlockClearsTheSlotAndNothingSetReadsEmpty) {
  SPPBridgeHandlerSlots slots;
  EXPECT_FALSE(slots.dataReceivedHandler());
  EXPECT_FALSE(slots.deviceConnectedHandler());
  slots.setSessionDataReceivedHandler([](const SPPBridgeData&, SessionGeneration) {});
  ASSERT_TRUE(slots.dataReceivedHandler());
  // Clearing through the plain setter also removes the handler set through the session setter,
  // because both share the one slot.
  slots.setDataReceivedHandler(nullptr);
  EXPECT_FALSE(slots.dataReceivedHandler());
}

TEST(SPPBridgeHandlerSlotsTest, DeviceHandlersHaveSlotsOfTheirOwn) {
  SPPBridgeHandlerSlots slots;
  Calls calls;
  // The handlers receive the whole dictionary and read the name key from it.
  slots.setDeviceConnectedHandler([&](const SPPBridgeDeviceInfo& d) { calls.entries.push_back("up " + d["name"].get<std::string>()); });
  slots.setDeviceDisconnectedHandler([&](const SPPBridgeDeviceInfo& d) { calls.entries.push_back("down " + d["name"].get<std::string>()); });
  const SPPBridgeDeviceInfo buds = makeSPPBridgeDeviceInfo("Buds", "aa-bb", true);
  slots.deviceConnectedHandler()(buds);
  slots.deviceDisconnectedHandler()(buds);
  EXPECT_EQ(calls.entries, (std::vector<std::string>{"up Buds", "down Buds"}));
}

}  // namespace
}  // namespace earlink::bridge
