/*
 * Tests SimKeyboard driven by its own key and modifier calls. Events pass HID taps first and then
 * session taps, each callback runs on its tap's own thread, and a tap can drop an event before it
 * reaches the next level. Other cases cover disabled taps and the notice they get, refused tap
 * creation, secure input, key and flag state read apart from events, and a failing run loop
 * source. SetUp and TearDown reset the shared keyboard so its records and taps do not carry over
 * between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/events/EventSource.h"
#include "platform/events/EventTap.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"
#include "tests/platform/events/TapThread.h"

namespace platform {
namespace {

using sim::SimKeyboard;

class SimKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { SimKeyboard::shared().reset(); }
  void TearDown() override { SimKeyboard::shared().reset(); }
  testing::Environment env;
};

TEST_F(SimKeyboardTest, EventsPassHidThenSessionTapsOnTheirThreadsAndMayBeDropped) {
  auto session = std::make_unique<TapThread>(cg::EventTapLocation::Session, 1);
  auto hid = std::make_unique<TapThread>(cg::EventTapLocation::HID, 0);
  env.runUntilIdle();
  auto& keyboard = SimKeyboard::shared();
  keyboard.keyDown(0);  // dropped at the HID level
  keyboard.keyDown(1);  // passes HID, dropped at the session level
  keyboard.keyDown(2);  // reaches the application
  keyboard.modifierDown(56);  // not in either mask
  env.runUntilIdle();
  auto hidSeen = hid->take();
  auto sessionSeen = session->take();
  // The HID tap sees key downs 0, 1 and 2. The session tap sees only 1 and 2, because 0 was
  // dropped below it. The modifier produces a FlagsChanged event, which is outside both masks.
  ASSERT_EQ(hidSeen.size(), 3u);
  ASSERT_EQ(sessionSeen.size(), 2u);
  EXPECT_EQ(sessionSeen[0].keyCode, 1);
  for (const auto& s : hidSeen) EXPECT_TRUE(s.onTapThread);
  for (const auto& s : sessionSeen) EXPECT_TRUE(s.onTapThread);
  auto apps = keyboard.applicationEvents();
  // Key 2 and the flags change reach the application, and keys 0 and 1 are the two dropped events.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].keyCode, 2);
  EXPECT_EQ(apps[1].type, cg::EventType::FlagsChanged);
  EXPECT_EQ(apps[1].flags, cg::kEventFlagMaskShift);
  EXPECT_EQ(keyboard.droppedEvents().size(), 2u);
  hid.reset();
  session.reset();
  env.runUntilIdle();
}

TEST_F(SimKeyboardTest, DisabledTapsAreSkippedAndToldWhy) {
  auto hid = std::make_unique<TapThread>(cg::EventTapLocation::HID, 0);
  env.runUntilIdle();
  auto& keyboard = SimKeyboard::shared();
  // A Timeout disable hands the tap a TapDisabledByTimeout notice on the next event. That event
  // then passes on without being dropped, even though its key is the drop key.
  keyboard.disableTap(hid->tap, SimKeyboard::DisableCause::Timeout);
  keyboard.keyDown(0);
  env.runUntilIdle();
  auto seen = hid->take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, cg::EventType::TapDisabledByTimeout);
  EXPECT_FALSE(hid->tap->isEnabled());
  EXPECT_EQ(keyboard.applicationEvents().size(), 1u);  // passed unseen
  hid->tap->enable(true);
  // Disabling Silently sends no notice to the callback.
  keyboard.disableTap(hid->tap, SimKeyboard::DisableCause::Silently);
  env.runUntilIdle();
  EXPECT_TRUE(hid->take().empty());
  hid.reset();
  env.runUntilIdle();
}

TEST_F(SimKeyboardTest, RefusalSecureInputAndStateApartFromEvents) {
  auto& keyboard = SimKeyboard::shared();
  keyboard.setRefusesTapCreation(cg::EventTapLocation::HID, true);
  auto refused = std::make_unique<TapThread>(cg::EventTapLocation::HID, 0);
  auto session = std::make_unique<TapThread>(cg::EventTapLocation::Session, 0);
  env.runUntilIdle();
  // The refused tap stays null, yet the attempt is still counted.
  EXPECT_FALSE(refused->tap);
  ASSERT_TRUE(session->tap);
  EXPECT_EQ(keyboard.tapCreationAttempts(cg::EventTapLocation::HID), 1);

  // With secure input on, the session tap sees nothing while the key still reaches the
  // application.
  keyboard.setSecureEventInput(true);
  EXPECT_TRUE(cg::isSecureEventInputEnabled());
  keyboard.keyDown(0);
  env.runUntilIdle();
  EXPECT_TRUE(session->take().empty());
  EXPECT_EQ(keyboard.applicationEvents().size(), 1u);
  keyboard.setSecureEventInput(false);

  keyboard.modifierDown(59);
  keyboard.setKeyState(59, false);  // the going-up is lost
  // Flags read 0 once key 59's state is cleared without an event. Key 0 still reads as down
  // because the keyDown(0) above had no matching key up.
  EXPECT_EQ(cg::EventSource::flagsState(cg::EventSourceStateID::HIDSystemState), 0u);
  EXPECT_TRUE(cg::EventSource::keyState(cg::EventSourceStateID::HIDSystemState, 0));
  // setFlagsState sets the reported flags directly, with no event.
  keyboard.setFlagsState(cg::kEventFlagMaskCommand);
  EXPECT_EQ(cg::EventSource::flagsState(cg::EventSourceStateID::HIDSystemState), cg::kEventFlagMaskCommand);

  keyboard.setFailsRunLoopSourceCreation(true);
  EXPECT_EQ(session->tap->createRunLoopSource(), nullptr);
  // Invalidating removes the tap from the keyboard's list of taps.
  session->tap->invalidate();
  EXPECT_FALSE(session->tap->isValid());
  EXPECT_TRUE(keyboard.taps().empty());
  refused.reset();
  session.reset();
  env.runUntilIdle();
}

}  // namespace
}  // namespace platform
