/*
 * Tests how Button sends its action to a target built from a runtime-registered class.
 * ActionTarget records each sender and whether that sender was highlighted when the action
 * arrived. Together these show that a click highlights the button only during the send, a disabled
 * button neither highlights nor sends, and the target is held weakly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/appkit/Button.h"
#include "platform/runtime/Runtime.h"

namespace platform {
namespace {

namespace rt = platform::runtime;

// A target that records the senders of its "buttonPressed:" action and
// whether the sender was highlighted at that moment.
class ActionTarget final : public rt::Object {
 public:
  static const std::shared_ptr<rt::Class>& runtimeClass() {
    // The class is registered once with the root class as superclass. Its buttonPressed: takes one
    // sender.
    static const std::shared_ptr<rt::Class> cls = rt::registerClass({
        .name = "ButtonTestTarget",
        .superclass = rt::rootClass(),
        .methods = {{"buttonPressed:", rt::implementationWithBlock([](ActionTarget& self, rt::Id sender) {
                       // The sender arrives as a generic Id. A non-button sender casts to null,
                       // which is recorded as a null pointer and as not highlighted.
                       auto button = std::dynamic_pointer_cast<Button>(sender);
                       self.senders.push_back(button.get());
                       self.highlightedWhenSent.push_back(button && button->isHighlighted());
                     }),
                     "v24@0:8@16"}},
    });
    return cls;
  }
  ActionTarget() : Object(runtimeClass()) {}
  std::vector<Button*> senders;
  std::vector<bool> highlightedWhenSent;
};

TEST(ButtonTest, ClickSendsTheActionToTheTargetWhileHighlighted) {
  auto target = std::make_shared<ActionTarget>();
  auto button = Button::withTitle("Close", target, "buttonPressed:");
  EXPECT_EQ(rt::className(*button), "NSButton");
  // Button's runtime class counts as a kind of View's class.
  EXPECT_TRUE(rt::isKindOf(*button, *View::runtimeClass()));
  EXPECT_TRUE(button->isBordered());
  // A mouse-down alone performs the whole click: the target sees the button highlighted, and the
  // highlight is off afterwards.
  button->sendMouseDown(std::make_shared<Event>());
  EXPECT_EQ(target->senders, (std::vector<Button*>{button.get()}));
  EXPECT_EQ(target->highlightedWhenSent, (std::vector<bool>{true}));
  EXPECT_FALSE(button->isHighlighted());
  // The button answers performClick: sent through the runtime with a nil sender, and the target
  // gets a second call.
  EXPECT_TRUE(rt::send<void>(button, "performClick:", rt::Id()));
  EXPECT_EQ(target->senders.size(), 2u);
}

TEST(ButtonTest, DisabledButtonDoesNothing) {
  auto target = std::make_shared<ActionTarget>();
  auto button = Button::withTitle("Close", target, "buttonPressed:");
  button->setEnabled(false);
  button->sendMouseDown(std::make_shared<Event>());
  EXPECT_TRUE(target->senders.empty());
  EXPECT_FALSE(button->isHighlighted());
}

// sendAction returns false when there is no action, when the target lacks the selector, and when
// the target has been freed. The tag is unaffected.
TEST(ButtonTest, TargetIsHeldWeaklyAndMissingActionsSendNothing) {
  auto target = std::make_shared<ActionTarget>();
  auto button = Button::make();
  button->setTarget(target);
  EXPECT_FALSE(button->sendAction());  // no action yet
  button->setAction("noSuchAction:");
  EXPECT_FALSE(button->sendAction());
  button->setAction("buttonPressed:");
  button->setTag(7);
  EXPECT_TRUE(button->sendAction());
  EXPECT_EQ(button->tag(), 7);
  std::weak_ptr<ActionTarget> weak = target;
  target.reset();
  EXPECT_TRUE(weak.expired());
  // Once the only strong owner is gone, target() returns null, which shows the button never owned
  // it.
  EXPECT_EQ(button->target(), nullptr);
  EXPECT_FALSE(button->sendAction());
  // This passes as long as the click returns without sending.
  button->performClick();  // a gone target is harmless
}

}  // namespace
}  // namespace platform
