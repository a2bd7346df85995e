/*
 * Tests `ax::UIElement` against the shared simulated `AccessibilityWorld`. The fixture clears the
 * world and builds application 501 with a focused text field. Tests then change the simulated app:
 * errors, settable flags, hangs, a tree that stays off until enabled, and trust. They read it back
 * through `UIElement` calls and check the returned `Error` codes, the world's records and the
 * virtual time each call used.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/accessibility/UIElement.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/foundation/Dispatch.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

using ax::Error;
using sim::AccessibilityWorld;

class AccessibilityTest : public ::testing::Test {
 protected:
  // The world is a process-wide singleton, so it is reset first to drop anything left by an
  // earlier test.
  AccessibilityTest() {
    world().reset();
    app = world().addApplication(501);
    field = app->makeElement(u"AXTextField");
    field->setAttribute("AXSubrole", ax::Value(u"AXSearchField"));
    field->setAttribute("AXSelectedTextRange", ax::Value(ax::Range{3, 2}));
    app->root()->addChild(field);
    app->setFocusedElement(field);
  }
  // Reset again so this test's apps and records don't leak into the next one.
  ~AccessibilityTest() override { world().reset(); }
  static AccessibilityWorld& world() { return AccessibilityWorld::shared(); }

  testing::Environment env;
  std::shared_ptr<sim::AXApplication> app;
  std::shared_ptr<sim::AXNode> field;
};

// With `None`, every attribute gets a slot in the output array. A failing attribute puts its error
// in its slot, and a missing one such as `AXTitle` gives `AttributeUnsupported`. With
// `StopOnError`, the first failure is returned and the output is left as it was.
TEST_F(AccessibilityTest, MultipleAttributeReadPutsErrorsIntoTheirSlots) {
  field->setAttributeError("AXSubrole", Error::CannotComplete);
  auto element = field->element();
  ax::Value values;
  ASSERT_EQ(element->copyMultipleAttributeValues({"AXRole", "AXSubrole", "AXSelectedTextRange", "AXTitle"},
                                                 ax::CopyMultipleOptions::None, values),
            Error::Success);
  ASSERT_NE(values.array(), nullptr);
  const auto& slots = *values.array();
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[0], ax::Value(u"AXTextField"));
  EXPECT_EQ(slots[1].error(), Error::CannotComplete);
  EXPECT_EQ(slots[2].range(), (ax::Range{3, 2}));
  EXPECT_EQ(slots[3].error(), Error::AttributeUnsupported);

  ax::Value untouched(u"before");
  EXPECT_EQ(element->copyMultipleAttributeValues({"AXRole", "AXSubrole"}, ax::CopyMultipleOptions::StopOnError,
                                                 untouched),
            Error::CannotComplete);
  EXPECT_EQ(untouched, ax::Value(u"before"));
}

// Each read hands out a new handle object. `isEqual` compares what the handles point to, so two
// reads of the focused field are equal. The field's parent, the app root, equals the application
// element.
TEST_F(AccessibilityTest, ElementsReadTwiceAreEqualButHandlesAreFresh) {
  auto appElement = ax::UIElement::createApplication(501);
  ax::Value first, second;
  ASSERT_EQ(appElement->copyAttributeValue("AXFocusedUIElement", first), Error::Success);
  ASSERT_EQ(appElement->copyAttributeValue("AXFocusedUIElement", second), Error::Success);
  ASSERT_TRUE(first.element() && second.element());
  EXPECT_NE(first.element().get(), second.element().get());
  EXPECT_TRUE(ax::UIElement::isEqual(first.element(), second.element()));
  EXPECT_FALSE(ax::UIElement::isEqual(first.element(), appElement));
  ax::Value parent;
  ASSERT_EQ(first.element()->copyAttributeValue("AXParent", parent), Error::Success);
  EXPECT_TRUE(ax::UIElement::isEqual(parent.element(), appElement));
}

// `AXRole` exists but was not marked settable, so it reports false. An unknown attribute is
// unsupported. Both writes, including the failed one, are recorded with the virtual time of the
// call.
TEST_F(AccessibilityTest, SettableChecksAndRecordedWrites) {
  field->setSettable("AXValue", true);
  field->setAttribute("AXValue", ax::Value(u"abc"));
  auto element = field->element();
  bool settable = false;
  EXPECT_EQ(element->isAttributeSettable("AXValue", settable), Error::Success);
  EXPECT_TRUE(settable);
  EXPECT_EQ(element->isAttributeSettable("AXRole", settable), Error::Success);
  EXPECT_FALSE(settable);
  EXPECT_EQ(element->isAttributeSettable("AXNothing", settable), Error::AttributeUnsupported);

  EXPECT_EQ(element->setAttributeValue("AXValue", ax::Value(u"xyz")), Error::Success);
  EXPECT_EQ(element->setAttributeValue("AXRole", ax::Value(u"AXButton")), Error::AttributeUnsupported);
  EXPECT_EQ(field->attribute("AXValue"), ax::Value(u"xyz"));
  auto records = world().setRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].attribute, "AXValue");
  EXPECT_EQ(records[0].result, Error::Success);
  EXPECT_EQ(records[1].result, Error::AttributeUnsupported);
  EXPECT_EQ(records[1].time, env.now());
}

// The tree answers `NoValue` until `AXEnhancedUserInterface` is set, and for a further 0.8 s after
// that. At 0.79 s it is still off; at 0.80 s it answers.
TEST_F(AccessibilityTest, TreeOffUntilEnabledAndWarmedUp) {
  app->setTreeOffUntilEnabled(0.8);
  auto appElement = ax::UIElement::createApplication(501);
  ax::Value value;
  EXPECT_EQ(appElement->copyAttributeValue("AXFocusedUIElement", value), Error::NoValue);
  EXPECT_EQ(appElement->setAttributeValue("AXEnhancedUserInterface", ax::Value(true)), Error::Success);
  env.fastForwardBy(0.79);
  EXPECT_EQ(appElement->copyAttributeValue("AXFocusedUIElement", value), Error::NoValue);
  env.fastForwardBy(0.01);
  EXPECT_EQ(appElement->copyAttributeValue("AXFocusedUIElement", value), Error::Success);
}

// The prompt is counted only while the process is untrusted. With `promptGrantsTrust`, the first
// prompted check still returns false but grants trust for later calls. While untrusted, element
// calls fail with `APIDisabled`.
TEST_F(AccessibilityTest, TrustAndPromptAreRecorded) {
  world().setTrusted(false);
  world().setPromptGrantsTrust(true);
  EXPECT_FALSE(ax::isProcessTrusted());
  EXPECT_EQ(world().promptCount(), 0);
  ax::Value value;
  EXPECT_EQ(ax::UIElement::createApplication(501)->copyAttributeValue("AXRole", value), Error::APIDisabled);
  EXPECT_FALSE(ax::isProcessTrustedWithOptions(true));
  EXPECT_EQ(world().promptCount(), 1);
  EXPECT_TRUE(ax::isProcessTrusted());
  EXPECT_TRUE(ax::isProcessTrustedWithOptions(true));
  EXPECT_EQ(world().promptCount(), 1);
}

// An `elementTimeout` of 0 means no per-element timeout is set.
struct HungCase {
  const char* name;
  float elementTimeout;
  float systemWideTimeout;
  double expectedWait;
};
void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

class HungApplicationTest : public AccessibilityTest, public ::testing::WithParamInterface<HungCase> {};

// The read runs on a serial queue and blocks there until the timeout. The result is posted to main
// so that `result` is only written on the main thread. Fast-forwarding to 1 ms before the expected
// wait gives no answer. Another 2 ms must produce `CannotComplete`, answered after exactly the
// expected wait.
TEST_P(HungApplicationTest, FailsWithCannotCompleteOnlyAfterItsTimeoutOnVirtualTime) {
  const HungCase& c = GetParam();
  ax::UIElement::createSystemWide()->setMessagingTimeout(c.systemWideTimeout);
  app->setHung(true);
  auto element = ax::UIElement::createApplication(501);
  if (c.elementTimeout > 0) element->setMessagingTimeout(c.elementTimeout);
  auto queue = Queue::makeSerial("test.ax-reader");
  std::optional<Error> result;
  double answeredAt = 0;
  const double start = env.now();
  queue->async([&] {
    ax::Value value;
    Error error = element->copyAttributeValue("AXFocusedUIElement", value);
    answeredAt = uptime();
    Queue::main()->async([&, error] { result = error; });
  });
  env.fastForwardBy(c.expectedWait - 0.001);
  EXPECT_FALSE(result.has_value());
  env.fastForwardBy(0.002);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, Error::CannotComplete);
  EXPECT_NEAR(answeredAt - start, c.expectedWait, 1e-6);
}

// The element's own 0.05 s wins over the system-wide 0.1 s. Without it the system-wide value
// applies. With neither set, the world's built-in default applies.
INSTANTIATE_TEST_SUITE_P(Timeouts, HungApplicationTest,
                         ::testing::Values(HungCase{"OwnTimeout", 0.05f, 0.1f, 0.05},
                                           HungCase{"SystemWideDefault", 0, 0.1f, 0.1},
                                           HungCase{"BuiltInDefault", 0, 0, AccessibilityWorld::kBuiltInMessagingTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hung call made on the main thread advances virtual time by the timeout itself, since no
// fast-forward is driving it.
TEST_F(AccessibilityTest, HungCallOnTheMainThreadMovesVirtualTimeItself) {
  app->setHung(true);
  auto element = field->element();
  element->setMessagingTimeout(0.05f);
  const double start = env.now();
  ax::Value value;
  EXPECT_EQ(element->copyAttributeValue("AXRole", value), Error::CannotComplete);
  EXPECT_NEAR(env.now() - start, 0.05, 1e-6);
}

// The app recovers at 0.2 s, within the 0.5 s timeout, so the blocked read completes with
// `Success`.
TEST_F(AccessibilityTest, ApplicationThatRecoversInTimeAnswers) {
  app->setHung(true);
  auto element = field->element();
  element->setMessagingTimeout(0.5f);
  auto queue = Queue::makeSerial("test.ax-reader");
  std::optional<Error> result;
  queue->async([&] {
    ax::Value value;
    Error error = element->copyAttributeValue("AXRole", value);
    Queue::main()->async([&, error] { result = error; });
  });
  env.fastForwardBy(0.2);
  EXPECT_FALSE(result.has_value());
  app->setHung(false);
  env.runUntilIdle();
  EXPECT_EQ(result, Error::Success);
}

// No application with pid 777 was added, so its element is invalid. A negative timeout is refused.
// The system-wide setting is stored in the world.
TEST_F(AccessibilityTest, GoneApplicationAndNegativeTimeout) {
  auto element = ax::UIElement::createApplication(777);
  ax::Value value;
  EXPECT_EQ(element->copyAttributeValue("AXRole", value), Error::InvalidUIElement);
  EXPECT_EQ(element->setMessagingTimeout(-1), Error::IllegalArgument);
  EXPECT_EQ(ax::UIElement::createSystemWide()->setMessagingTimeout(0.1f), Error::Success);
  EXPECT_FLOAT_EQ(world().systemWideMessagingTimeout(), 0.1f);
}

}  // namespace
}  // namespace platform
