/*
 * Tests posting synthetic key events through cg::EventSource and cg::Event into a simulated
 * session where an editor with a focused text field is frontmost. The fixture resets the shared
 * keyboard, AppKit and accessibility worlds around each test, then launches and activates the
 * editor. The press helper builds and posts a key down followed by a key up. The cases check which
 * taps see an event by where it was posted, what reaches the frontmost application and when, a
 * paste script, a tap that drops keys, having no frontmost application, and refused sources and
 * events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/events/EventSource.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/testing/Environment.h"
#include "tests/platform/events/TapThread.h"

namespace platform {
namespace {

using sim::SimApplication;
using sim::SimKeyboard;

constexpr std::uint16_t kV = 9;
constexpr std::uint16_t kSpace = 49;

class EventPostingTest : public ::testing::Test {
 protected:
  EventPostingTest() {
    SimKeyboard::shared().reset();
    sim::AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
    editor = SimApplication::launch({601, "com.example.editor", std::nullopt, "Editor"});
    field = editor->addTextField(u"note:");
    editor->focus(field);
    // Activating makes the editor frontmost, so posted keys are delivered to it.
    editor->activate();
  }
  ~EventPostingTest() override {
    // Drains pending deliveries so queued work finishes before the shared worlds are reset.
    env.runUntilIdle();
    SimKeyboard::shared().reset();
    sim::AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
  }

  // Key down then key up of `keyCode` with `flags`, posted as an application does.
  void press(cg::EventTapLocation location, std::uint16_t keyCode, cg::EventFlags flags) {
    // Each press uses a fresh source. An ASSERT_ failure here returns only from this helper, so
    // the calling test keeps running to its later expectations.
    auto source = cg::EventSource::create(cg::EventSourceStateID::CombinedSessionState);
    ASSERT_TRUE(source);
    // Posts the down first and then the up, both with the same flags and at the same location.
    for (bool down : {true, false}) {
      auto event = cg::Event::createKeyboardEvent(source.get(), keyCode, down);
      ASSERT_TRUE(event);
      event->setFlags(flags);
      cg::Event::post(location, *event);
    }
  }

  testing::Environment env;
  std::shared_ptr<SimApplication> editor;
  std::shared_ptr<sim::AXNode> field;
};

TEST_F(EventPostingTest, PostedEventsPassTheTapsFromTheirLocationOnAndReachTheFrontmostApplication) {
  struct Case {
    cg::EventTapLocation location;
    std::size_t hidSees;
  };
  // Posting at Session skips the HID tap, which sees neither of the two events. Posting at HID
  // passes both taps. The session tap sees both events in either case.
  for (const Case& c : {Case{cg::EventTapLocation::Session, 0}, Case{cg::EventTapLocation::HID, 2}}) {
    SCOPED_TRACE(c.location == cg::EventTapLocation::HID ? "hid" : "session");
    // A drop key of -1 never equals key code 12, so neither tap drops anything.
    auto hid = std::make_unique<TapThread>(cg::EventTapLocation::HID, -1);
    auto session = std::make_unique<TapThread>(cg::EventTapLocation::Session, -1);
    // Lets both threads create and install their taps before the press.
    env.runUntilIdle();
    SimKeyboard::shared().clearRecords();
    // Both the posted records and the editor's delivered records are expected to carry this time.
    const double at = env.now();
    press(c.location, 12, cg::kEventFlagMaskShift);
    env.runUntilIdle();
    EXPECT_EQ(hid->take().size(), c.hidSees);
    auto sessionSeen = session->take();
    ASSERT_EQ(sessionSeen.size(), 2u);
    EXPECT_TRUE(sessionSeen[0].onTapThread);
    const cg::EventFlags shift = cg::kEventFlagMaskShift;
    EXPECT_EQ(SimKeyboard::shared().postedEvents(),
              (std::vector<SimKeyboard::PostedEvent>{{c.location, cg::EventType::KeyDown, 12, shift, at},
                                                     {c.location, cg::EventType::KeyUp, 12, shift, at}}));
    auto keys = editor->keyEvents();
    // The editor's key log is not cleared between cases, so after the second case it holds four
    // entries and only the last two are checked.
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[keys.size() - 2], (SimApplication::KeyRecord{12, cg::kEventFlagMaskShift, true, at}));
    EXPECT_EQ(keys.back(), (SimApplication::KeyRecord{12, cg::kEventFlagMaskShift, false, at}));
    // Tears the taps down before the next case, so only that case's fresh taps receive its events.
    hid.reset();
    session.reset();
    env.runUntilIdle();
  }
}

TEST_F(EventPostingTest, CommandVRunsThePasteScriptAndSpaceTypesIntoTheFocusedField) {
  auto pasteboard = Pasteboard::general();
  pasteboard->clearContents();
  auto item = PasteboardItem::make();
  item->setStringForType(" hello", kPasteboardTypeString);
  pasteboard->writeObjects({item});
  // The script reads the pasteboard once, 0.03 s after the key, and puts the text it read into the
  // focused field.
  editor->setPasteScript({.reads = 1, .delay = 0.03, .interval = 0.05, .editsField = true});

  const double at = env.now();
  press(cg::EventTapLocation::Session, kV, cg::kEventFlagMaskCommand);
  // Forwarding 0.1 s covers the 0.03 s read delay. The read is stamped at at + 0.03, and the field
  // goes from "note:" to "note: hello".
  env.fastForwardBy(0.1);
  ASSERT_EQ(editor->pasteboardReads().size(), 1u);
  EXPECT_DOUBLE_EQ(editor->pasteboardReads()[0].time, at + 0.03);
  EXPECT_EQ(editor->focusedText(), u"note: hello");

  // A space with no flags is typed at the end of the field.
  press(cg::EventTapLocation::Session, kSpace, 0);
  env.runUntilIdle();
  EXPECT_EQ(editor->focusedText(), u"note: hello ");
}

TEST_F(EventPostingTest, ASessionTapThatDropsThePostedKeyKeepsItFromTheApplication) {
  // This session tap drops key code kSpace, so both the down and the up are dropped and counted in
  // droppedEvents. The editor gets neither, and its text stays "note:".
  auto session = std::make_unique<TapThread>(cg::EventTapLocation::Session, kSpace);
  env.runUntilIdle();
  press(cg::EventTapLocation::Session, kSpace, 0);
  env.runUntilIdle();
  EXPECT_EQ(session->take().size(), 2u);
  EXPECT_TRUE(editor->keyEvents().empty());
  EXPECT_EQ(SimKeyboard::shared().droppedEvents().size(), 2u);
  EXPECT_EQ(editor->focusedText(), u"note:");
  session.reset();
  env.runUntilIdle();
}

TEST_F(EventPostingTest, WithNothingFrontmostThePostedKeyReachesNoApplication) {
  // With no frontmost application, the keyboard still records both events as application-level
  // events, but none of them reaches the editor.
  sim::AppKitWorld::shared().setFrontmost(0);
  press(cg::EventTapLocation::Session, kSpace, 0);
  env.runUntilIdle();
  EXPECT_EQ(SimKeyboard::shared().applicationEvents().size(), 2u);
  EXPECT_TRUE(editor->keyEvents().empty());
}

TEST_F(EventPostingTest, SourcesAndEventsCanBeRefused) {
  auto& keyboard = SimKeyboard::shared();
  keyboard.setFailsEventSourceCreation(true);
  EXPECT_EQ(cg::EventSource::create(cg::EventSourceStateID::CombinedSessionState), nullptr);
  keyboard.setFailsEventSourceCreation(false);
  auto source = cg::EventSource::create(cg::EventSourceStateID::CombinedSessionState);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->stateID(), cg::EventSourceStateID::CombinedSessionState);

  // A budget of 1 lets one keyboard event be created and refuses the next. Setting nullopt lifts
  // the limit, and a null source is then accepted.
  keyboard.setKeyboardEventBudget(1);
  auto made = cg::Event::createKeyboardEvent(source.get(), kV, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->type(), cg::EventType::KeyDown);
  EXPECT_EQ(made->integerValueField(cg::EventField::KeyboardEventKeycode), kV);
  // A newly created event carries no flags until setFlags is called.
  EXPECT_EQ(made->flags(), 0u);
  EXPECT_EQ(cg::Event::createKeyboardEvent(source.get(), kV, false), nullptr);
  keyboard.setKeyboardEventBudget(std::nullopt);
  EXPECT_TRUE(cg::Event::createKeyboardEvent(nullptr, kV, false));
}

}  // namespace
}  // namespace platform
