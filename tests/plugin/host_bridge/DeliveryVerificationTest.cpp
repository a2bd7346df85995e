#include <gtest/gtest.h>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/DeliveryVerification.h"

namespace earlink {
namespace {

namespace ax = platform::ax;
using platform::sim::SimApplication;

class DeliveryVerificationTest : public ::testing::Test {
 protected:
  DeliveryVerificationTest() {
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
    editor = SimApplication::launch({501, "com.example.editor", std::nullopt, "Editor"});
    field = editor->addTextField(u"draft");
    editor->focus(field);
    editor->activate();
  }
  ~DeliveryVerificationTest() override {
    env.runUntilIdle();
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }

  // Captures on the snapshot queue; the answer and the time it reached the main queue.
  std::pair<std::optional<PasteTargetSnapshot>, double> captureOnQueue(const std::shared_ptr<SimApplication>& app,
                                                                       double runFor = 1.0) {
    std::optional<PasteTargetSnapshot> result;
    double arrivedAt = 0;
    captureThenDeliver(app->runningApplication(), support, [&](PasteTargetSnapshot snapshot) {
      result = std::move(snapshot);
      arrivedAt = platform::uptime();
    });
    env.fastForwardBy(runFor);
    return {result, arrivedAt};
  }

  platform::testing::Environment env;
  std::shared_ptr<AccessibilitySupport> support = AccessibilitySupport::make();
  std::shared_ptr<SimApplication> editor;
  std::shared_ptr<platform::sim::AXNode> field;
};

TEST_F(DeliveryVerificationTest, CaptureReadsTheFocusedTextField) {
  const double start = env.now();
  auto [snapshot, at] = captureOnQueue(editor);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(at, start);
  PasteTargetSnapshot expected;
  expected.processID = 501;
  expected.bundleID = "com.example.editor";
  expected.role = "AXTextField";
  expected.isValueSettable = true;
  expected.hasSelectedTextRange = true;
  expected.focusedElement = field->element();
  EXPECT_EQ(*snapshot, expected);
  EXPECT_FLOAT_EQ(snapshot->focusedElement->messagingTimeout(), kSnapshotMessagingTimeout);
}

TEST_F(DeliveryVerificationTest, FailingAttributesOnlyEmptyTheirFields) {
  field->setAttribute("AXSubrole", ax::Value(u"AXSecureTextField"));
  field->setAttributeError("AXRole", ax::Error::CannotComplete);
  field->setAttributeError("AXValue", ax::Error::NoValue);
  field->setAttribute("AXSelectedTextRange", ax::Value(u"not a range"));
  auto [snapshot, at] = captureOnQueue(editor);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->role, "");
  EXPECT_EQ(snapshot->subrole, "AXSecureTextField");
  EXPECT_FALSE(snapshot->isValueSettable);
  EXPECT_FALSE(snapshot->hasSelectedTextRange);
  EXPECT_FALSE(snapshot->error);
}

TEST_F(DeliveryVerificationTest, HungApplicationCostsOneSnapshotTimeout) {
  editor->accessibility()->setHung(true);
  const double start = env.now();
  auto [snapshot, at] = captureOnQueue(editor);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->error, "No focused element.");
  EXPECT_FALSE(snapshot->focusedElement);
  EXPECT_NEAR(at - start, kSnapshotMessagingTimeout, 1e-6);
  EXPECT_TRUE(platform::sim::AccessibilityWorld::shared().setRecords().empty());
}

TEST_F(DeliveryVerificationTest, UnreadableBrowserIsSwitchedOnOnce) {
  auto browser = SimApplication::launch({502, "com.google.Chrome", std::nullopt, "Chrome"});
  browser->accessibility()->setTreeOffUntilEnabled(0.8);
  browser->focus(browser->addTextField());
  auto [first, at1] = captureOnQueue(browser, 0.1);
  auto [second, at2] = captureOnQueue(browser, 0.1);
  EXPECT_EQ(first->error, "No focused element.");
  EXPECT_EQ(second->error, "No focused element.");
  EXPECT_EQ(platform::sim::AccessibilityWorld::shared().setRecords().size(), 2u);
  env.fastForwardBy(0.6);
  auto [third, at3] = captureOnQueue(browser, 0.1);
  EXPECT_FALSE(third->error);
  EXPECT_EQ(third->role, "AXTextField");
}

class AfterPasteStageTest : public DeliveryVerificationTest {
 protected:
  std::shared_ptr<AfterPasteStage> makeStage(const std::shared_ptr<SimApplication>& target) {
    auto stage = std::make_shared<AfterPasteStage>();
    stage->isStillWanted = [this] { return wanted; };
    stage->pendingBefore = pending;
    stage->commandVPostedAt = [this] { return commandVPostedAt; };
    stage->frontmostAtStart = target->runningApplication();
    stage->accessibility = support;
    stage->applyVerdict = [this](std::optional<PasteTargetSnapshot> before, PasteTargetSnapshot after) {
      verdicts.push_back({std::move(before), std::move(after), platform::uptime()});
    };
    return stage;
  }
  // The before snapshot, taken at the call as the road does.
  void takeBeforeSnapshot(const std::shared_ptr<SimApplication>& target) {
    captureThenDeliver(target->runningApplication(), support, [this](PasteTargetSnapshot snapshot) {
      pending->snapshot = std::move(snapshot);
      pending->completedAt = platform::uptime();
    });
  }

  struct Applied {
    std::optional<PasteTargetSnapshot> before;
    PasteTargetSnapshot after;
    double at;
  };
  bool wanted = true;
  std::shared_ptr<PendingBeforeSnapshot> pending = std::make_shared<PendingBeforeSnapshot>();
  std::optional<double> commandVPostedAt;
  std::vector<Applied> verdicts;
};

TEST_F(AfterPasteStageTest, CapturesTheFrontmostApplicationAndAppliesTheVerdict) {
  takeBeforeSnapshot(editor);
  env.fastForwardBy(0.05);
  commandVPostedAt = env.now();
  env.fastForwardBy(0.1);
  const double stageAt = env.now();
  runAfterPasteStage(makeStage(editor));
  env.runUntilIdle();
  ASSERT_EQ(verdicts.size(), 1u);
  ASSERT_TRUE(verdicts[0].before);
  EXPECT_EQ(verdicts[0].before->role, "AXTextField");
  EXPECT_EQ(verdicts[0].after.processID, 501);
  EXPECT_EQ(verdicts[0].at, stageAt);
}

TEST_F(AfterPasteStageTest, WithoutAFrontmostApplicationTheStandInDecides) {
  platform::sim::AppKitWorld::shared().setFrontmost(0);
  commandVPostedAt = env.now();
  runAfterPasteStage(makeStage(editor));
  ASSERT_EQ(verdicts.size(), 1u);  // at once, without a hop
  EXPECT_FALSE(verdicts[0].before);
  EXPECT_EQ(verdicts[0].after, PasteTargetSnapshot::noFrontmostApplication());
}

TEST_F(AfterPasteStageTest, EndsSilentlyOnceThePasteIsDecided) {
  commandVPostedAt = env.now();
  runAfterPasteStage(makeStage(editor));
  wanted = false;  // the deadline finished the paste while the capture ran
  env.runUntilIdle();
  EXPECT_TRUE(verdicts.empty());
}

struct WarmUpCase {
  const char* name;
  double requestAfterCommandV;  // when the stage starts, counted from Command-V minus its 0.08 s
  double expectedWait;          // from the stage's first answer to the second capture
};
void PrintTo(const WarmUpCase& c, std::ostream* os) { *os << c.name; }

class WarmUpTest : public AfterPasteStageTest, public ::testing::WithParamInterface<WarmUpCase> {};

TEST_P(WarmUpTest, BrowserGetsOneMoreLookAfterItsWarmUp) {
  const WarmUpCase& c = GetParam();
  auto browser = SimApplication::launch({503, "com.google.Chrome", std::nullopt, "Chrome"});
  browser->accessibility()->setTreeOffUntilEnabled(AccessibilitySupport::kWarmUpSeconds);
  browser->focus(browser->addTextField(u"", u"AXTextArea"));
  browser->activate();
  const double start = env.now();
  takeBeforeSnapshot(browser);
  env.fastForwardBy(0.05);
  commandVPostedAt = env.now();
  env.fastForwardBy(c.requestAfterCommandV + kAfterPasteSnapshotDelay);
  const double stageAt = env.now();
  runAfterPasteStage(makeStage(browser));
  env.fastForwardBy(2.0);

  ASSERT_EQ(verdicts.size(), 1u);
  ASSERT_TRUE(verdicts[0].before);
  EXPECT_EQ(verdicts[0].before->error, "No focused element.");
  EXPECT_FALSE(verdicts[0].after.error);
  EXPECT_EQ(verdicts[0].after.role, "AXTextArea");
  EXPECT_NEAR(verdicts[0].at - stageAt, c.expectedWait, 1e-6);
  (void)start;
  // The attributes went out once, with the before capture.
  auto records = platform::sim::AccessibilityWorld::shared().setRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].time, start);
}

// Enabled at the start; the stage begins 0.05 + request + 0.08 s later and
// waits the rest of the 0.8 s plus 0.1 s, at least 0.25 s.
INSTANTIATE_TEST_SUITE_P(Delays, WarmUpTest,
                         ::testing::Values(WarmUpCase{"EarlyRequest", 0.02, 0.8 - 0.15 + 0.1},
                                           WarmUpCase{"LateRequest", 0.6, 0.25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AfterPasteStageTest, NoWarmUpOutsideBrowsersAndElectron) {
  editor->accessibility()->setHung(true);
  takeBeforeSnapshot(editor);
  env.fastForwardBy(0.05);
  commandVPostedAt = env.now();
  env.fastForwardBy(0.1);
  const double stageAt = env.now();
  runAfterPasteStage(makeStage(editor));
  env.fastForwardBy(1.0);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_FALSE(verdicts[0].before);  // it arrived after Command-V
  EXPECT_EQ(verdicts[0].after.error, "No focused element.");
  EXPECT_NEAR(verdicts[0].at - stageAt, kSnapshotMessagingTimeout, 1e-6);
}

}  // namespace
}  // namespace earlink
