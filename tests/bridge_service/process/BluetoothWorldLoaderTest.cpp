// The relay's simulated world file: what a valid document makes, and that a
// broken one is refused whole with the offending member named.

#include "platform/bluetooth/sim/BluetoothWorldLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/bluetooth/Device.h"
#include "platform/bluetooth/HostController.h"
#include "platform/testing/Environment.h"

namespace platform::sim {
namespace {

using ::testing::HasSubstr;

// The earbuds' service UUID, spliced into documents and compared against what the loader parses,
// so both sides use the same text.
constexpr const char* kUUID = "50B71E88-7AA1-43E2-BC5A-1689F436B93C";

// defaultWorld() needs no file: it is the world the relay falls back to when no file is named, as
// the environment test further down relies on.
TEST(BluetoothWorldLoaderTest, TheDefaultWorldIsOnePairOfConnectedEchoingEarbuds) {
  const auto world = BluetoothWorldLoader::defaultWorld();
  EXPECT_TRUE(world.hostControllerPresent);
  EXPECT_EQ(world.powerState, bluetooth::kPowerStateOn);
  ASSERT_EQ(world.devices.size(), 1u);
  const DeviceConfig& buds = world.devices.front();
  EXPECT_TRUE(buds.connected);
  EXPECT_TRUE(buds.echo);
  EXPECT_EQ(buds.write.completion, WriteCompletion::Immediate);
  ASSERT_EQ(buds.serviceRecords.size(), 1u);
  EXPECT_EQ(buds.serviceRecords.front().uuid.toString(), kUUID);
}

// Every member the loader knows, each set away from its default, so that a member it skips or
// misreads shows up in the whole-struct comparison below.
TEST(BluetoothWorldLoaderTest, AFullDocumentSetsEveryBehaviour) {
  // The document is joined from pieces only to put kUUID inside the record's string.
  const std::string text = std::string(R"({"hostControllerPresent": true, "poweredOn": false, "devices": [
    {"name": "Quillpods", "address": "AA-BB-CC-DD-EE-01", "connected": false, "echo": true,
     "serviceRecords": [{"uuid": ")") + kUUID + R"(", "channelID": 3, "channelIDStatus": 0}],
     "open": {"callStatus": 0, "handsBackChannel": true, "resultHasChannel": false, "resultStatus": 3758097084,
              "resultCount": 2, "resultInline": true, "resultDelay": 0.25, "opens": false, "mtu": 120},
     "close": {"callback": "never", "staysOpen": true},
     "write": {"completion": "manual", "refusal": -536870212},
     "page": {"callStatus": 0, "answers": false, "delay": 1.5, "status": 4, "connects": false},
     "closeConnectionStatus": 5},
    {}]})";
  std::string error;
  auto world = BluetoothWorldLoader::parse(text, &error);
  ASSERT_TRUE(world) << error;
  // "poweredOn": false becomes kPowerStateOff, not a plain boolean.
  EXPECT_EQ(world->powerState, bluetooth::kPowerStateOff);
  ASSERT_EQ(world->devices.size(), 2u);

  DeviceConfig expected;
  expected.name = "Quillpods";
  expected.address = "AA-BB-CC-DD-EE-01";
  expected.echo = true;
  expected.serviceRecords.push_back({*bluetooth::ServiceUUID::fromString(kUUID), 3, 0});
  // The values follow the order of the document's open members. The decimal 3758097084 and the hex
  // 0xE00002BC are the same number.
  expected.open = {0, true, false, static_cast<bluetooth::IOReturn>(0xE00002BC), 2, true, 0.25, false, 120};
  expected.close = {ClosedCallback::Never, true};
  // The refusal -536870212 is written signed and still reads back as 0xE00002BC: 4294967296 -
  // 536870212 = 3758097084, so the loader keeps the 32-bit pattern.
  expected.write = {WriteCompletion::Manual, static_cast<bluetooth::IOReturn>(0xE00002BC)};
  expected.page = {0, false, 1.5, 4, false};
  expected.closeConnectionStatus = 5;
  // Compares the whole DeviceConfig, so a field the loader sets but the test does not expect also
  // fails.
  EXPECT_EQ(world->devices[0], expected);

  // An empty entry: the defaults, writes completing at once.
  DeviceConfig plain;
  // An entry with no write member still gets immediate completion from the loader, so the
  // expectation sets it on top of a default-constructed config.
  plain.write.completion = WriteCompletion::Immediate;
  EXPECT_EQ(world->devices[1], plain);
}

// One document the loader must refuse. `names` is matched as a substring of the error, so a case
// may give only the tail of the member's path.
struct Refusal {
  const char* name;
  std::string text;
  const char* names;  // what the error points at
};
// Lets gtest print a case by its short name instead of dumping the struct's bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class BluetoothWorldRefusalTest : public ::testing::TestWithParam<Refusal> {};

// The result must be empty and the error must name the member, so partial loading cannot pass.
TEST_P(BluetoothWorldRefusalTest, IsRefusedWholeAndNamesTheMember) {
  std::string error;
  EXPECT_FALSE(BluetoothWorldLoader::parse(GetParam().text, &error));
  EXPECT_THAT(error, HasSubstr(GetParam().names));
}

// The cases cover syntax, shape, unknown keys, wrong types and ranges. 4294967296 is one past the
// largest 32-bit value, and 1e300 is a finite but unbounded delay. The last case shows that a
// valid first entry does not save a broken second one, and that the error carries that entry's
// index. Each test name comes from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Documents, BluetoothWorldRefusalTest,
    ::testing::Values(
        Refusal{"NotJson", "{\"devices\": [", "not valid JSON"},
        Refusal{"NotAnObject", "[]", "document"},
        Refusal{"NoDevices", "{}", "devices: missing"},
        Refusal{"DevicesNotAnArray", R"({"devices": {}})", "devices: not an array"},
        Refusal{"UnknownTopKey", R"({"devices": [], "power": 1})", "power: unknown key"},
        Refusal{"UnknownDeviceKey", R"({"devices": [{"nmae": "x"}]})", "devices[0].nmae: unknown key"},
        Refusal{"NumberForBool", R"({"devices": [{"connected": 1}]})", "devices[0].connected: not a boolean"},
        Refusal{"BoolForNumber", R"({"devices": [{"open": {"mtu": true}}]})", "devices[0].open.mtu"},
        Refusal{"MtuOutOfRange", R"({"devices": [{"open": {"mtu": 70000}}]})", "devices[0].open.mtu"},
        Refusal{"FractionalCount", R"({"devices": [{"open": {"resultCount": 1.5}}]})", "open.resultCount"},
        Refusal{"NegativeDelay", R"({"devices": [{"page": {"delay": -1}}]})", "devices[0].page.delay"},
        Refusal{"EndlessDelay", R"({"devices": [{"open": {"resultDelay": 1e300}}]})", "open.resultDelay"},
        Refusal{"StatusTooWide", R"({"devices": [{"write": {"refusal": 4294967296}}]})", "write.refusal"},
        Refusal{"UnknownChoice", R"({"devices": [{"close": {"callback": "soon"}}]})", "close.callback"},
        Refusal{"BadUUID", R"({"devices": [{"serviceRecords": [{"uuid": "50B71E88"}]}]})",
                "serviceRecords[0].uuid: not a UUID"},
        Refusal{"RecordWithoutUUID", R"({"devices": [{"serviceRecords": [{"channelID": 1}]}]})",
                "serviceRecords[0].uuid: missing"},
        Refusal{"LaterDeviceBroken", R"({"devices": [{}, {"echo": "yes"}]})", "devices[1].echo"}),
    [](const auto& info) { return std::string(info.param.name); });

class BluetoothWorldFileTest : public ::testing::Test {
 protected:
  // Clears the variable, the file and the shared world, so the next test starts without this
  // test's devices or setting.
  ~BluetoothWorldFileTest() override {
    ::unsetenv(BluetoothWorldLoader::kWorldVariable);
    if (!path_.empty()) std::remove(path_.c_str());
    BluetoothWorld::shared().reset();
  }
  std::string write(const std::string& text) {
    // mkstemp replaces the X's in place, so `name` then holds the real path. The descriptor is
    // closed and the file is reopened by path to write the text.
    char name[] = "/tmp/earlink-world-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    std::ofstream(path_) << text;
    return path_;
  }

  platform::testing::Environment env;
  // Collects log output, which the broken-file test searches for the loader's error.
  platform::testing::LogCapture logs;
  std::string path_;
};

TEST_F(BluetoothWorldFileTest, WithoutASettingTheDefaultWorldIsLoaded) {
  ::unsetenv(BluetoothWorldLoader::kWorldVariable);
  // With no variable set, the default world is applied to the shared simulator, where Device and
  // HostController read it back.
  BluetoothWorldLoader::loadFromEnvironment();
  auto devices = bluetooth::Device::pairedDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices.front()->isConnected());
  EXPECT_EQ(devices.front()->name(), "Quillpods");
}

TEST_F(BluetoothWorldFileTest, TheNamedFileIsLoaded) {
  ::setenv(BluetoothWorldLoader::kWorldVariable,
           write(R"({"poweredOn": false, "devices": [{"name": "A"}, {"address": "00-11-22-33-44-55"}]})").c_str(), 1);
  BluetoothWorldLoader::loadFromEnvironment();
  auto devices = bluetooth::Device::pairedDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->name(), "A");
  EXPECT_EQ(devices[1]->addressString(), "00-11-22-33-44-55");
  EXPECT_EQ(bluetooth::HostController::defaultController()->powerState(), bluetooth::kPowerStateOff);
}

TEST_F(BluetoothWorldFileTest, ABrokenFileIsLoggedAndLeavesNoDevices) {
  // Applies the default earbuds first, so the empty list proves that the broken file cleared them
  // rather than that none had existed.
  BluetoothWorldLoader::apply(BluetoothWorldLoader::defaultWorld());
  ::setenv(BluetoothWorldLoader::kWorldVariable, write(R"({"devices": [{"connected": "yes"}]})").c_str(), 1);
  BluetoothWorldLoader::loadFromEnvironment();
  EXPECT_TRUE(bluetooth::Device::pairedDevices().empty());
  EXPECT_TRUE(logs.contains("devices[0].connected: not a boolean"));
}

TEST_F(BluetoothWorldFileTest, WhatIsNotARegularFileOfBoundedSizeIsRefused) {
  std::string error;
  EXPECT_FALSE(BluetoothWorldLoader::readFile("/nonexistent/world.json", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(BluetoothWorldLoader::readFile("/tmp", &error));
  EXPECT_EQ(error, "not a regular file");
  // The JSON is valid, but it is longer than kMaxFileSize by its braces and key, so only the size
  // check can refuse it.
  const std::string big = R"({"devices": [])" + std::string(BluetoothWorldLoader::kMaxFileSize, ' ') + "}";
  EXPECT_FALSE(BluetoothWorldLoader::readFile(write(big), &error));
  EXPECT_EQ(error, "larger than the size limit");
}

}  // namespace
}  // namespace platform::sim
