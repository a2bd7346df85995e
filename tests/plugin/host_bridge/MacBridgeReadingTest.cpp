/*
 * Drives the two reading selectors by name against a simulated editor whose focused text field
 * holds "Dear Ana," and whose focused window shows five static labels. With trust, both answers
 * arrive only after the environment runs. Without trust, the text query still answers later, with
 * the permission-denied value. The window-text query instead answers with an empty list during the
 * call, and the editor is never queried.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/MacBridge.h"
#include "tests/plugin/host_bridge/ReadingFixture.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
using Lines = std::vector<std::string>;

// The two reading selectors as the host sends them by name.
class MacBridgeReadingTest : public ReadingTest {
 protected:
  MacBridgeReadingTest() {
    editor = launch(861, "com.example.editor");
    auto text = platform::sim::SimTextElement::make(*editor->accessibility(), u"AXTextField");
    text->setValue(u"Dear Ana,");
    // Starting at offset 5 and spanning 3 code units, the selection in "Dear Ana," is "Ana" and
    // the text before it is "Dear ".
    text->setSelectedRange({5, 3});
    editor->accessibility()->root()->addChild(text->node());
    editor->accessibility()->setFocusedElement(text->node());
    auto window = focusedWindow(editor->accessibility());
    for (const char16_t* label : {u"Draft", u"To:", u"Subject:", u"Send", u"Cancel"}) {
      child(editor->accessibility(), window, u"AXStaticText")->setAttribute("AXTitle", platform::ax::Value(label));
    }
    editor->activate();
    // Created from the runtime class, as the host does, rather than through MacBridge::make.
    bridge = rt::createInstance(*MacBridge::runtimeClass());
  }
  ~MacBridgeReadingTest() override { bridge.reset(); }

  // Each answer is appended, so tests can check both how many arrived and whether they came before
  // or after the run loop drained.
  void query() {
    ASSERT_TRUE(rt::send<void>(bridge, "queryFocusedTextField:",
                               MacBridgeProtocol::TextFieldCompletion([this](rt::Id info) {
                                 infos.push_back(std::dynamic_pointer_cast<TextFieldInfo>(info));
                               })));
  }
  void collect() {
    ASSERT_TRUE(rt::send<void>(bridge, "collectVisibleWindowText:",
                               MacBridgeProtocol::LinesCompletion([this](Lines lines) {
                                 collected.push_back(std::move(lines));
                               })));
  }

  std::shared_ptr<platform::sim::SimApplication> editor;
  rt::Id bridge;
  std::vector<std::shared_ptr<TextFieldInfo>> infos;
  std::vector<Lines> collected;
};

TEST_F(MacBridgeReadingTest, TrustedQueriesReachTheReaders) {
  query();
  collect();
  // Neither reader answers during the call; both answer from queued work.
  EXPECT_TRUE(infos.empty());
  EXPECT_TRUE(collected.empty());
  env.runUntilIdle();
  ASSERT_EQ(infos.size(), 1u);
  ASSERT_TRUE(infos[0]);
  EXPECT_EQ(rt::send<std::string>(infos[0], "selectedText"), "Ana");
  EXPECT_EQ(rt::send<std::string>(infos[0], "textBeforeCursor"), "Dear ");
  EXPECT_EQ(rt::send<std::string>(infos[0], "readMethod"), "range");
  // The outer optional is the result of the send, and the empty inner one means no error was
  // reported.
  EXPECT_EQ(rt::send<std::optional<std::string>>(infos[0], "error"), std::make_optional(std::optional<std::string>()));
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0], (Lines{"Draft", "To:", "Subject:", "Send", "Cancel"}));
}

TEST_F(MacBridgeReadingTest, WithoutTrustTheDeniedValueIsQueuedAndTheEmptyListComesAtOnce) {
  // The fixture's editor and bridge already exist; only the trust changes for this test.
  platform::sim::AccessibilityWorld::shared().setTrusted(false);
  query();
  EXPECT_TRUE(infos.empty());
  collect();
  ASSERT_EQ(collected.size(), 1u);
  // The empty list is delivered during the call, before any queued work runs.
  EXPECT_EQ(collected[0], Lines{});
  env.runUntilIdle();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]->fields(), TextFieldInfo::permissionDenied()->fields());
  EXPECT_EQ(collected.size(), 1u);
  // Nothing was asked of the editor.
  EXPECT_EQ(platform::sim::AccessibilityWorld::shared().callCount(861), 0);
}

}  // namespace
}  // namespace earlink
