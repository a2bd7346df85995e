/*
 * Tests the wedge detector, which checks the bridge's device list against CoreAudio's outputs and
 * reports when CoreAudio lists the paired earbuds as a Bluetooth output while IOBluetooth reads
 * them disconnected. Each test builds simulated Bluetooth and audio worlds, starts the detector
 * and moves a fake clock forward. The fixture counts scans through the detector's scan hook,
 * collects reports from its callback and filters the captured log down to the detector's own
 * lines. Together the tests fix the burst schedule: a first check at start, then one per second up
 * to eleven in all, three mismatches in a row to report, a restart on each device-list change, and
 * a 30-second fallback when no listener can be registered.
 */
#include "bridge_service/SPPBridgeWedgeDetector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_service/MacSPPBridge.h"
#include "platform/testing/Environment.h"
#include "tests/bridge_service/host/SimWorlds.h"

namespace earlink::bridge {
namespace {

using platform::sim::AudioDeviceConfig;
using platform::sim::DeviceConfig;
using testing::bluetoothInputOnly;
using testing::bluetoothOutput;
using testing::earbuds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace audio = platform::audio;

// The text handed to the report callback; the three mismatch lines below are what consecutive
// mismatches log, numbered against a threshold of three.
constexpr const char* kReason =
    "CoreAudio lists the buds as a connected output while IOBluetooth reports them disconnected";
constexpr const char* kMismatch1 =
    "[SPPBridgeWedgeDetector] CoreAudio lists the buds, but IOBluetooth reads disconnected (1/3)";
constexpr const char* kMismatch2 =
    "[SPPBridgeWedgeDetector] CoreAudio lists the buds, but IOBluetooth reads disconnected (2/3)";
constexpr const char* kMismatch3 =
    "[SPPBridgeWedgeDetector] CoreAudio lists the buds, but IOBluetooth reads disconnected (3/3)";

class WedgeDetectorTest : public ::testing::Test {
 protected:
  WedgeDetectorTest() {
    // Every check scans once, so scans counts the checks and lastScan holds the list from the
    // latest one.
    detector->setOnScan([this](const SPPBridgeDeviceList& devices) {
      ++scans;
      lastScan = devices;
    });
  }
  // The detector and bridge are released and the queue drained first, so work they post while
  // shutting down still runs while env and the simulated worlds exist.
  ~WedgeDetectorTest() override {
    detector.reset();
    bridge.reset();
    env.runUntilIdle();
  }

  // Keeps only lines with the detector's prefix, so log output from the bridge or the simulation
  // does not disturb the exact-sequence checks.
  std::vector<std::string> detectorLines() const {
    std::vector<std::string> out;
    for (const auto& line : logs.lines()) {
      if (line.starts_with("[SPPBridgeWedgeDetector]")) out.push_back(line);
    }
    return out;
  }

  platform::testing::Environment env;
  testing::SimWorlds worlds;
  platform::testing::LogCapture logs;
  std::shared_ptr<MacSPPBridge> bridge = MacSPPBridge::make();
  std::vector<std::string> reports;
  int scans = 0;
  SPPBridgeDeviceList lastScan;
  // Declared after bridge, because members are built in declaration order and make is given
  // bridge.
  std::shared_ptr<SPPBridgeWedgeDetector> detector =
      SPPBridgeWedgeDetector::make(bridge, [this](const std::string& reason) { reports.push_back(reason); });
};

// One burst over a fixed world: either three mismatches report on the third
// check, or all eleven checks pass quietly.
struct BurstCase {
  const char* name;
  std::vector<DeviceConfig> bluetooth;
  std::vector<AudioDeviceConfig> audio;
  // Whether the burst ends in a report; the two statuses make the CoreAudio device-list size or
  // read query fail, and zero means success.
  bool reports;
  audio::OSStatus deviceListSizeStatus = 0;
  audio::OSStatus deviceListReadStatus = 0;
};

// Sets a single status field, picked by member pointer, to an error, so a case makes exactly one
// property read of an otherwise matching output fail.
AudioDeviceConfig withFailure(AudioDeviceConfig config, audio::OSStatus AudioDeviceConfig::*field) {
  config.*field = audio::kAudioHardwareUnknownPropertyError;
  return config;
}

// A Bluetooth output with no name, which cannot match the buds' name.
AudioDeviceConfig unnamedOutput() { return bluetoothOutput(std::nullopt); }

// The third argument is the connected state; it is false here, as every reporting case needs.
const DeviceConfig kBuds = earbuds("Quillpods", "AA-BB-CC-DD-EE-01", false);

// Gives each parameter a readable name in test output.
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class WedgeDetectorBurstTest : public WedgeDetectorTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(WedgeDetectorBurstTest, ReportsExactlyWhenCoreAudioListsTheDisconnectedBuds) {
  const BurstCase& c = GetParam();
  for (const auto& device : c.bluetooth) worlds.bluetooth().addPairedDevice(device);
  for (const auto& device : c.audio) worlds.audio().addDevice(device);
  worlds.audio().setDeviceListSizeStatus(c.deviceListSizeStatus);
  worlds.audio().setDeviceListReadStatus(c.deviceListReadStatus);

  detector->start();
  // 10.5 seconds covers the whole schedule: checks at 0 through 10 seconds make eleven, and a
  // reporting burst stops at its third check, at 2 seconds.
  env.fastForwardBy(10.5);

  if (c.reports) {
    EXPECT_THAT(reports, ElementsAre(kReason));
    EXPECT_THAT(detectorLines(), ElementsAre(kMismatch1, kMismatch2, kMismatch3));
    // The report ends the burst at once, so no check follows the third mismatch.
    EXPECT_EQ(scans, 3);
  } else {
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_THAT(detectorLines(), IsEmpty());
    EXPECT_EQ(scans, 11);
  }
  // Either way the burst is over and leaves nothing counted behind.
  EXPECT_FALSE(detector->isBurstRunning());
  EXPECT_EQ(detector->mismatchCount(), 0);
  EXPECT_EQ(detector->checksRemaining(), 0);
}

// The match has to be exact and case-sensitive on the name, needs a Bluetooth or Bluetooth LE
// transport and an output stream, and treats any failed read as no match; any SPP device that
// reads connected also stops a report.
INSTANTIATE_TEST_SUITE_P(
    Worlds, WedgeDetectorBurstTest,
    ::testing::Values(
        BurstCase{"ClassicOutputNamedLikeTheBuds", {kBuds}, {bluetoothOutput("Quillpods")}, true},
        BurstCase{"LowEnergyOutputNamedLikeTheBuds",
                  {kBuds},
                  {testing::audioOutput("Quillpods", audio::kAudioDeviceTransportTypeBluetoothLE)},
                  true},
        BurstCase{"MatchAfterAnotherBluetoothOutput",
                  {earbuds("Other", "AA-BB-CC-DD-EE-02", false), kBuds},
                  {bluetoothOutput("Speaker"), bluetoothOutput("Quillpods")},
                  true},
        BurstCase{"NamesDifferOnlyInCase", {kBuds}, {bluetoothOutput("QUILLPODS")}, false},
        BurstCase{"NameWithTrailingSpace", {kBuds}, {bluetoothOutput("Quillpods ")}, false},
        BurstCase{"BluetoothDeviceWithoutOutputStreams", {kBuds}, {bluetoothInputOnly("Quillpods")}, false},
        BurstCase{"WiredOutputNamedLikeTheBuds",
                  {kBuds},
                  {testing::audioOutput("Quillpods", audio::kAudioDeviceTransportTypeUSB)},
                  false},
        BurstCase{"BudsReadConnected", {earbuds("Quillpods", "AA-BB-CC-DD-EE-01", true)}, {bluetoothOutput("Quillpods")},
                  false},
        BurstCase{"AnotherSPPDeviceReadsConnected",
                  {kBuds, earbuds("Spare", "AA-BB-CC-DD-EE-03", true)},
                  {bluetoothOutput("Quillpods")},
                  false},
        BurstCase{"NoSPPDevices", {}, {bluetoothOutput("Quillpods")}, false},
        BurstCase{"TransportReadFails",
                  {kBuds},
                  {withFailure(bluetoothOutput("Quillpods"), &AudioDeviceConfig::transportReadStatus)},
                  false},
        BurstCase{"StreamSizeQueryFails",
                  {kBuds},
                  {withFailure(bluetoothOutput("Quillpods"), &AudioDeviceConfig::streamsSizeStatus)},
                  false},
        BurstCase{"NameReadFails",
                  {kBuds},
                  {withFailure(bluetoothOutput("Quillpods"), &AudioDeviceConfig::nameReadStatus)},
                  false},
        BurstCase{"OutputWithoutName", {kBuds}, {unnamedOutput()}, false},
        BurstCase{"DeviceListSizeFails",
                  {kBuds},
                  {bluetoothOutput("Quillpods")},
                  false,
                  audio::kAudioHardwareUnknownPropertyError},
        BurstCase{"DeviceListReadFails",
                  {kBuds},
                  {bluetoothOutput("Quillpods")},
                  false,
                  0,
                  audio::kAudioHardwareUnknownPropertyError}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

// With the bridge connected, the detector scans nothing and leaves no burst running.
TEST_F(WedgeDetectorTest, WhileTheBridgeIsConnectedNothingIsScanned) {
  worlds.bluetooth().addPairedDevice(earbuds("Quillpods", "AA-BB-CC-DD-EE-01", true));
  worlds.audio().addDevice(bluetoothOutput("Quillpods"));
  bridge->bridgeConnect(1, [](bool, std::optional<std::string>) {});
  env.runUntilIdle();
  ASSERT_TRUE(bridge->isBridgeConnected());

  detector->start();
  env.fastForwardBy(10.5);
  EXPECT_EQ(scans, 0);
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_FALSE(detector->isBurstRunning());
}

// The clean third check resets the count, so the fourth logs 1/3 again; two more seconds bring
// checks five and six, three mismatches in a row, and the report.
TEST_F(WedgeDetectorTest, ACleanCheckRestartsTheCount) {
  auto buds = worlds.bluetooth().addPairedDevice(kBuds);
  worlds.audio().addDevice(bluetoothOutput("Quillpods"));

  detector->start();     // check 1: mismatch
  env.fastForwardBy(1);  // check 2: mismatch
  worlds.bluetooth().setConnected(buds, true);
  env.fastForwardBy(1);  // check 3: the buds read connected
  worlds.bluetooth().setConnected(buds, false);
  env.fastForwardBy(1);  // check 4: mismatch again, counted from 1

  EXPECT_THAT(reports, IsEmpty());
  EXPECT_THAT(detectorLines(), ElementsAre(kMismatch1, kMismatch2, kMismatch1));
  EXPECT_EQ(detector->mismatchCount(), 1);

  env.fastForwardBy(2);
  EXPECT_THAT(reports, ElementsAre(kReason));
}

// By 30 s the first burst has reported on its third check; adding an audio device then starts a
// new burst, whose first check runs at once and counts from one.
TEST_F(WedgeDetectorTest, AReportEndsTheBurstAndALaterListChangeCanReportAgain) {
  worlds.bluetooth().addPairedDevice(kBuds);
  worlds.audio().addDevice(bluetoothOutput("Quillpods"));
  detector->start();
  env.fastForwardBy(30);
  EXPECT_THAT(reports, ElementsAre(kReason));
  EXPECT_EQ(scans, 3);

  worlds.audio().addDevice(bluetoothOutput("Speaker"));
  env.runUntilIdle();
  EXPECT_TRUE(detector->isBurstRunning());
  EXPECT_EQ(detector->mismatchCount(), 1);  // counting starts over
  env.fastForwardBy(2);
  EXPECT_THAT(reports, ElementsAre(kReason, kReason));
}

// Check one runs inside start; by 9.5 s the checks at 1 to 9 s make ten; the eleventh, at 10 s,
// ends the burst, and none follow.
TEST_F(WedgeDetectorTest, AQuietBurstRunsElevenChecksOverTenSecondsThenStops) {
  worlds.bluetooth().addPairedDevice(kBuds);
  detector->start();
  EXPECT_EQ(scans, 1);  // the first check runs at once
  EXPECT_TRUE(detector->isBurstRunning());

  env.fastForwardBy(9.5);
  EXPECT_EQ(scans, 10);
  EXPECT_TRUE(detector->isBurstRunning());
  env.fastForwardBy(0.5);
  EXPECT_EQ(scans, 11);
  EXPECT_FALSE(detector->isBurstRunning());

  env.fastForwardBy(120);
  EXPECT_EQ(scans, 11);
}

// At 4 s five checks have run and six remain; the list change resets that count to eleven without
// scanning, so the new checks land at 5 to 15 s: ten of them by 14.5 s, giving 15 scans, and the
// last at 15 s.
TEST_F(WedgeDetectorTest, AListChangeMidBurstRefillsItWithoutAnExtraCheck) {
  worlds.bluetooth().addPairedDevice(kBuds);
  detector->start();
  env.fastForwardBy(4);
  ASSERT_EQ(scans, 5);
  ASSERT_EQ(detector->checksRemaining(), 6);

  worlds.audio().addDevice(bluetoothOutput("Speaker"));
  env.runUntilIdle();
  EXPECT_EQ(scans, 5);
  EXPECT_EQ(detector->checksRemaining(), 11);

  // Eleven more checks on the same one-second beat.
  env.fastForwardBy(10.5);
  EXPECT_EQ(scans, 15);
  EXPECT_TRUE(detector->isBurstRunning());
  env.fastForwardBy(1);
  EXPECT_EQ(scans, 16);
  EXPECT_FALSE(detector->isBurstRunning());
}

// An idle detector starts a fresh burst on a list change, and that burst's first check runs
// immediately.
TEST_F(WedgeDetectorTest, AListChangeWhileIdleStartsABurst) {
  detector->start();
  env.fastForwardBy(20);
  ASSERT_EQ(scans, 11);

  worlds.audio().addDevice(bluetoothOutput("Speaker"));
  env.runUntilIdle();
  EXPECT_EQ(scans, 12);
  EXPECT_TRUE(detector->isBurstRunning());
}

// When listener registration fails, the detector logs the status and starts a burst every 30
// seconds instead. The change at 20 s goes unnoticed, a burst starts at 30 s, and at 60 s the
// count is 11 + 11 + 1 = 23.
TEST_F(WedgeDetectorTest, WithoutAListenerItChecksEveryThirtySeconds) {
  worlds.audio().setListenerRegistrationStatus(audio::kAudioHardwareUnknownPropertyError);
  detector->start();
  EXPECT_THAT(detectorLines(),
              ElementsAre("[SPPBridgeWedgeDetector] could not watch CoreAudio device changes: 2003332927; "
                          "checking every 30 seconds"));
  EXPECT_EQ(worlds.audio().listenerCount(), 0);

  env.fastForwardBy(20);
  EXPECT_EQ(scans, 11);
  worlds.audio().addDevice(bluetoothOutput("Speaker"));  // nobody listens
  env.runUntilIdle();
  EXPECT_EQ(scans, 11);

  env.fastForwardBy(10);  // t = 30 s: a new burst
  EXPECT_EQ(scans, 12);
  env.fastForwardBy(30);  // t = 60 s
  EXPECT_EQ(scans, 23);
}

// A second start registers no second listener and runs no second check.
TEST_F(WedgeDetectorTest, OnlyTheFirstStartDoesAnything) {
  detector->start();
  detector->start();
  EXPECT_EQ(worlds.audio().listenerCount(), 1);
  EXPECT_EQ(scans, 1);
}

// The scan hook gets the same list the bridge reports.
TEST_F(WedgeDetectorTest, ScansHandOnTheBridgesList) {
  worlds.bluetooth().addPairedDevice(kBuds);
  detector->start();
  EXPECT_EQ(lastScan, bridge->bridgeAvailableDevices());
  ASSERT_EQ(lastScan.size(), 1u);
  EXPECT_EQ(deviceInfoName(lastScan[0]), "Quillpods");
}

// Dropping the detector removes its listener and cancels its timers, so no check follows the
// first.
TEST_F(WedgeDetectorTest, GoingAwayRemovesItsListenerAndStopsItsTimers) {
  worlds.audio().setListenerRegistrationStatus(0);
  detector->start();
  ASSERT_EQ(worlds.audio().listenerCount(), 1);
  detector.reset();
  EXPECT_EQ(worlds.audio().listenerCount(), 0);
  env.fastForwardBy(60);
  EXPECT_EQ(scans, 1);
}

}  // namespace
}  // namespace earlink::bridge
