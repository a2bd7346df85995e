/*
 * Tests a simulated application that reacts to key events by editing the focused accessibility
 * text field and reading the general pasteboard. The fixture launches one editor with a focused
 * "Hi " field and makes it active. Helpers place a promised string on the pasteboard and send
 * Command-V to the frontmost application. A paste script sets how many reads happen, when they
 * happen, and whether the text is inserted. A promise provider counts how many times its data is
 * asked for, which shows the number of reads made by the editor and by a clipboard manager.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ClipboardManager.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

using sim::SimApplication;

class PromiseProvider final : public PasteboardItemDataProvider {
 public:
  explicit PromiseProvider(std::string text) : text_(std::move(text)) {}
  // Supplies the data only when a reader asks for it, and counts each request. The count is atomic
  // because it is read from the test while the reads may happen elsewhere.
  void provideDataForType(Pasteboard&, PasteboardItem& item, const std::string& type) override {
    ++calls;
    item.setStringForType(text_, type);
  }
  std::atomic<int> calls{0};

 private:
  std::string text_;
};

class SimApplicationTest : public ::testing::Test {
 protected:
  SimApplicationTest() {
    sim::AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
    editor = SimApplication::launch({701, "com.example.editor", std::nullopt, "Editor"});
    field = editor->addTextField(u"Hi ");
    editor->focus(field);
    editor->activate();
  }
  ~SimApplicationTest() override {
    // Running pending work before the reset lets any timers from the test finish against the
    // worlds they were started in.
    env.runUntilIdle();
    sim::AppKitWorld::shared().reset();
    sim::AccessibilityWorld::shared().reset();
  }

  std::shared_ptr<PromiseProvider> offer(const std::string& text) {
    auto provider = std::make_shared<PromiseProvider>(text);
    auto pasteboard = Pasteboard::general();
    // Clearing first makes this provider's item the only one on the pasteboard.
    pasteboard->clearContents();
    auto item = PasteboardItem::make();
    item->setDataProviderForTypes(provider, {kPasteboardTypeString});
    pasteboard->writeObjects({item});
    return provider;
  }
  void commandV() {
    // The key events go to whichever simulated application is frontmost, not always to the
    // fixture's editor.
    auto target = sim::AppKitWorld::shared().frontmostSimApplication();
    target->handleKeyEvent(SimApplication::kKeyCodeV, SimApplication::kCommandFlag, true);
    target->handleKeyEvent(SimApplication::kKeyCodeV, SimApplication::kCommandFlag, false);
  }

  testing::Environment env;
  std::shared_ptr<SimApplication> editor;
  std::shared_ptr<sim::AXNode> field;
};

struct ScriptCase {
  const char* name;
  // The script gives the read count, the delay before the first read, the interval between reads,
  // and whether the text is inserted.
  SimApplication::PasteScript script;
  int expectedReads;
  std::u16string expectedText;
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class PasteScriptTest : public SimApplicationTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PasteScriptTest, CommandVReadsThePasteboardAsScripted) {
  const ScriptCase& c = GetParam();
  editor->setPasteScript(c.script);
  auto provider = offer("there");
  const double start = env.now();
  commandV();
  // One millisecond before the scripted delay, the promise must not yet have been asked for.
  env.fastForwardBy(c.script.delay - 0.001);
  EXPECT_EQ(provider->calls.load(), 0);
  env.fastForwardBy(1.0);
  EXPECT_EQ(provider->calls.load(), c.expectedReads);
  auto reads = editor->pasteboardReads();
  ASSERT_EQ(reads.size(), static_cast<std::size_t>(c.expectedReads));
  for (int i = 0; i < c.expectedReads; ++i) {
    // Read i happens at delay + i × interval after the key press, so for "Twice" that is 0.03 s
    // and 0.08 s.
    EXPECT_NEAR(reads[i].time - start, c.script.delay + i * c.script.interval, 1e-9);
    EXPECT_EQ(reads[i].text, "there");
  }
  EXPECT_EQ(editor->focusedText(), c.expectedText);
  // A key down and a key up make exactly two recorded key events.
  EXPECT_EQ(editor->keyEvents().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, PasteScriptTest,
                         ::testing::Values(ScriptCase{"Once", {1, 0.03, 0.05, true}, 1, u"Hi there"},
                                           ScriptCase{"Late", {1, 0.7, 0.05, true}, 1, u"Hi there"},
                                           ScriptCase{"Never", {0, 0.03, 0.05, true}, 0, u"Hi "},
                                           ScriptCase{"Twice", {2, 0.03, 0.05, true}, 2, u"Hi there"},
                                           ScriptCase{"ReadsWithoutEditing", {1, 0.03, 0.05, false}, 1, u"Hi "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimApplicationTest, SpaceKeyTypesIntoTheFocusedFieldAtTheSelection) {
  // Selects "Hi" so that typing replaces it. The remaining trailing space stays.
  field->setAttribute("AXSelectedTextRange", ax::Value(ax::Range{0, 2}));
  editor->handleKeyEvent(SimApplication::kKeyCodeSpace, 0, true);
  editor->handleKeyEvent(SimApplication::kKeyCodeSpace, 0, false);
  env.runUntilIdle();
  // "Hi " with "Hi" replaced by a space gives two spaces.
  EXPECT_EQ(editor->focusedText(), u"  ");
  // The caret ends just after the inserted space, at index 1, with no selection.
  EXPECT_EQ(field->attribute("AXSelectedTextRange"), ax::Value(ax::Range{1, 0}));
  EXPECT_EQ(field->attribute("AXNumberOfCharacters"), ax::Value(2));
}

TEST_F(SimApplicationTest, ClipboardManagerReadsBeforeTheTarget) {
  // The manager polls the pasteboard every 0.01 s, which is earlier than the editor's read at 0.03
  // s.
  auto manager = sim::ClipboardManager::start(0.01);
  editor->setPasteScript({1, 0.03, 0.05, true});
  auto provider = offer("first");
  const long count = Pasteboard::general()->changeCount();
  commandV();
  env.fastForwardBy(0.5);
  manager->stop();
  auto reads = manager->reads();
  ASSERT_EQ(reads.size(), 1u);
  // The manager records the change count seen at the time of its read, which matches the count
  // after the offer.
  EXPECT_EQ(reads[0].changeCount, count);
  EXPECT_EQ(reads[0].text, "first");
  ASSERT_EQ(editor->pasteboardReads().size(), 1u);
  EXPECT_LT(reads[0].time, editor->pasteboardReads()[0].time);
  // Both the manager and the editor asked the promise for its data, so the provider ran twice.
  EXPECT_EQ(provider->calls.load(), 2);
}

}  // namespace
}  // namespace platform
