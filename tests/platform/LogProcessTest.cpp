/*
 * Checks that log calls and process calls are captured by test doubles rather than acting for
 * real, and that one real kill and getpid still reach the system. `testing::LogCapture` and
 * `testing::ProcessRecorder` collect what the code under test sends while they are alive, and each
 * test reads their records back afterwards.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

TEST(LogTest, CapturesNslogLinesAndUnifiedEntriesWithOutsideTextOnlyAsArguments) {
  testing::LogCapture capture;
  std::string outside = "name with {} braces %s";
  // The outside string is passed as an argument, not as the format, so its braces and percent sign
  // come through as literal text.
  nslog("[MacSPPBridge] device {}", outside);
  OSLog("co.orvane.hearable.spp-bridge", "RFCOMM").log(LogLevel::Error, "retry {}", 1);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "[MacSPPBridge] device name with {} braces %s");
  EXPECT_FALSE(records[0].unified);
  EXPECT_TRUE(records[1].unified);
  EXPECT_EQ(records[1].subsystem, "co.orvane.hearable.spp-bridge");
  EXPECT_EQ(records[1].category, "RFCOMM");
  EXPECT_EQ(records[1].level, LogLevel::Error);
}

TEST(ProcessTest, ObserverRecordsExitKillAndActivityInsteadOfActing) {
  testing::ProcessRecorder recorder;
  // Under the recorder this call is only recorded, which is why the test keeps running after it.
  process::exit(0);
  // The recorder hands back this preset error instead of signalling pid 4242.
  recorder.setKillResult(ESRCH);
  EXPECT_EQ(process::kill(4242, SIGKILL), ESRCH);
  auto activity = process::beginActivity(0x00EFFFFF, "Bluetooth bridge");
  EXPECT_EQ(recorder.exits(), std::vector<int>{0});
  EXPECT_EQ(recorder.kills(), (std::vector<testing::ProcessRecorder::Kill>{{4242, SIGKILL}}));
  EXPECT_EQ(recorder.activities(), std::vector<std::string>{"Bluetooth bridge"});
  EXPECT_EQ(activity->options(), 0x00EFFFFFu);
}

TEST(ProcessTest, RealKillOfAMissingProcessSaysSo) {
  // A pid far above the kernel's limit never names a process.
  EXPECT_EQ(process::kill(0x7ffffff0, 0), ESRCH);
  // The wrapper is compared with the system call's own value of the test process id.
  EXPECT_EQ(process::getpid(), static_cast<int>(::getpid()));
}

}  // namespace
}  // namespace platform
