/*
 * Checks the device-info helpers: how makeSPPBridgeDeviceInfo fills in a missing or empty name or
 * address, the fixed key order of the dictionary, that deviceInfoWithConnected returns a changed
 * copy, and that the readers give nothing for a missing or wrongly typed key.
 */
#include "bridge_protocol/SPPBridgeDeviceInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace earlink::bridge {
namespace {

TEST(SPPBridgeDeviceInfoTest, NameFallsBackToAddressThenUnknownAndAddressToEmpty) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::string expectedName;
    std::string expectedAddress;
  };
  // Empty texts count as missing: an empty name falls back to the address, a missing or empty
  // address as well gives "Unknown", and a missing or empty address always reads back as "".
  const Case cases[] = {
      {"Quillpods", "a0-b1-c2-d3-e4-f5", "Quillpods", "a0-b1-c2-d3-e4-f5"},
      {std::nullopt, "a0-b1-c2-d3-e4-f5", "a0-b1-c2-d3-e4-f5", "a0-b1-c2-d3-e4-f5"},
      {"", "a0-b1-c2-d3-e4-f5", "a0-b1-c2-d3-e4-f5", "a0-b1-c2-d3-e4-f5"},
      {"Quillpods", std::nullopt, "Quillpods", ""},
      {std::nullopt, std::nullopt, "Unknown", ""},
      {std::nullopt, "", "Unknown", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedName);
    const SPPBridgeDeviceInfo info = makeSPPBridgeDeviceInfo(c.name, c.address, false);
    EXPECT_EQ(deviceInfoName(info), c.expectedName);
    EXPECT_EQ(deviceInfoAddress(info), c.expectedAddress);
    EXPECT_EQ(deviceInfoIsConnected(info), false);
  }
}

TEST(SPPBridgeDeviceInfoTest, KeysComeInTheirFixedOrderAndCrossAsPropertyListValues) {
  const SPPBridgeDeviceInfo info = makeSPPBridgeDeviceInfo("Buds", "aa", true);
  // The dump shows the keys in the order name, address, isConnected.
  EXPECT_EQ(info.dump(), R"({"name":"Buds","address":"aa","isConnected":true})");
}

TEST(SPPBridgeDeviceInfoTest, MarkingDisconnectedKeepsTheOtherKeysAndTheirOrder) {
  const SPPBridgeDeviceInfo info = makeSPPBridgeDeviceInfo("Buds", "aa", true);
  const SPPBridgeDeviceInfo copy = deviceInfoWithConnected(info, false);
  EXPECT_EQ(copy.dump(), R"({"name":"Buds","address":"aa","isConnected":false})");
  // The source still reads true, so deviceInfoWithConnected returned a new value instead of
  // changing its argument.
  EXPECT_EQ(deviceInfoIsConnected(info), true);
}

TEST(SPPBridgeDeviceInfoTest, ReadersAnswerNothingForMissingOrMistypedKeys) {
  SPPBridgeDeviceInfo odd = SPPBridgeDeviceInfo::object();
  // A number for address and the integer 1 for isConnected are the wrong types, so each reader
  // below gives nullopt rather than converting.
  odd["address"] = 12;
  odd["isConnected"] = 1;
  EXPECT_EQ(deviceInfoAddress(odd), std::nullopt);
  EXPECT_EQ(deviceInfoName(odd), std::nullopt);
  EXPECT_EQ(deviceInfoIsConnected(odd), std::nullopt);
  // A value that is not a dictionary at all also reads as nullopt.
  EXPECT_EQ(deviceInfoAddress(SPPBridgeDeviceInfo("not a dictionary")), std::nullopt);
}

}  // namespace
}  // namespace earlink::bridge
