/*
 * Tests the status-bar menu by setting the public fields of a fresh HotkeyIndicatorStatusMenu and
 * opening its menu through the simulated MenuTracking. MenuTracking returns one description string
 * per item, so a whole menu can be compared as a vector. Each test then checks the item list,
 * enabled states, check marks and the action blocks that choosing items calls. The static helpers
 * (shortcutValue, keycapAttachment, menuFont, secondaryMenuTextAttributes) are checked directly
 * against the draw operations their images record. The fixture resets the simulated window world
 * before and after each test, so windows and terminations from one test never reach the next.
 */
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SystemColors.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/MenuInfoRowView.h"

namespace earlink {
namespace {

using platform::ControlStateValue;
using platform::MenuItem;
using platform::sim::MenuTracking;

class StatusMenuTest : public ::testing::Test {
 protected:
  // The reset runs in both constructor and destructor so that counters such as
  // WindowWorld::terminations() start empty; the quit test relies on seeing exactly one.
  StatusMenuTest() { platform::sim::WindowWorld::reset(); }
  ~StatusMenuTest() override { platform::sim::WindowWorld::reset(); }

  // Opening is what refreshes the items from the current fields, so index lookups made after
  // open() see new values and those made before it see old ones.
  std::vector<std::string> open() { return MenuTracking::open(statusMenu->menu()); }
  // Returns the first item whose title matches exactly, or nullptr; most callers dereference the
  // result, so the title must be present after the last open().
  std::shared_ptr<MenuItem> itemTitled(const std::string& title) const {
    for (const auto& item : statusMenu->menu()->items()) {
      if (item->title() == title) return item;
    }
    return nullptr;
  }
  // Each source is read as id, title, checked, enabled, judging by the expected output: "pods" is
  // checked, "mic" is enabled and unchecked, and "usb" is disabled.
  static std::vector<MenuBarSourceGroup> twoGroups() {
    return {MenuBarSourceGroup{"Quillpods", {{"pods", "Quillpods Pro", true, true}}},
            MenuBarSourceGroup{"This Mac", {{"mic", "Built-in Microphone", false, true},
                                            {"usb", "USB Microphone", false, false}}}};
  }

  platform::testing::Environment env;
  // Declared after env, so the menu is made once the test environment is already in place.
  std::shared_ptr<HotkeyIndicatorStatusMenu> statusMenu = HotkeyIndicatorStatusMenu::make();
};

// With no groups the menu still has nine entries, and the separator before the floating-icon item
// stays in place.
TEST_F(StatusMenuTest, WithoutGroupsTheSeparatorStillPrecedesTheFloatingIconItem) {
  EXPECT_EQ(open(), (std::vector<std::string>{
                        "[Dictation Shortcut | \xEF\xBF\xBC] (disabled)",
                        "-----",
                        "[Active Microphone | Built-in mic] (disabled)",
                        "-----",
                        "Start Dictation",
                        "-----",
                        "Always Show Floating Orvane Icon",
                        "Floating Icon Position >",
                        "Quit Orvane",
                    }));
  // Auto-enabling is off, so each item's enabled state is exactly what the menu sets. No item
  // carries a key equivalent.
  EXPECT_FALSE(statusMenu->menu()->autoenablesItems());
  for (const auto& item : statusMenu->menu()->items()) EXPECT_TRUE(item->keyEquivalent().empty());
}

// An empty group still gets its disabled header and its trailing separator.
TEST_F(StatusMenuTest, GroupsListTheirSourcesIndentedWithChecks) {
  statusMenu->sourceGroups = twoGroups();
  statusMenu->sourceGroups.push_back(MenuBarSourceGroup{"Empty", {}});
  EXPECT_EQ(open(), (std::vector<std::string>{
                        "[Dictation Shortcut | \xEF\xBF\xBC] (disabled)",
                        "-----",
                        "[Active Microphone | Built-in mic] (disabled)",
                        "-----",
                        "Start Dictation",
                        "-----",
                        "Quillpods (disabled)",
                        "  ✓ Quillpods Pro",
                        "-----",
                        "This Mac (disabled)",
                        "  Built-in Microphone",
                        "  USB Microphone (disabled)",
                        "-----",
                        "Empty (disabled)",
                        "-----",
                        "Always Show Floating Orvane Icon",
                        "Floating Icon Position >",
                        "Quit Orvane",
                    }));
  // Index 6 is the first group header, because items 0 to 5 are the fixed head that ends with the
  // separator after the command.
  auto header = statusMenu->menu()->itemAtIndex(6);
  ASSERT_TRUE(header->attributedTitle());
  EXPECT_EQ(header->attributedTitle()->runs().at(0).attributes,
            HotkeyIndicatorStatusMenu::secondaryMenuTextAttributes());
  // The source item carries its id, not its title, as represented object; this is what
  // selectSource: later reads.
  EXPECT_EQ(statusMenu->menu()->itemAtIndex(7)->representedObject(), "pods");
}

// One row of the phase table: the expected command title, whether that command is enabled, and
// whether enabled sources stay choosable.
struct PhaseCase {
  const char* name;
  DictationPhase phase;
  const char* command;
  bool commandEnabled;
  bool sourcesEnabled;
};
// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class StatusMenuPhaseTest : public StatusMenuTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(StatusMenuPhaseTest, PhaseDecidesTheCommandAndWhetherSourcesCanChange) {
  statusMenu->sourceGroups = twoGroups();
  statusMenu->dictationPhase = GetParam().phase;
  open();
  const auto& items = statusMenu->menu()->items();
  // Slot 4 always holds the single dictation command; only its title and enabled state change with
  // the phase.
  EXPECT_EQ(items[4]->title(), GetParam().command);
  EXPECT_EQ(items[4]->isEnabled(), GetParam().commandEnabled);
  // The other command title must be absent, so the menu never shows Start and Stop together.
  EXPECT_EQ(itemTitled(GetParam().phase == DictationPhase::dictating ? "Start Dictation" : "Stop Dictation"), nullptr);
  EXPECT_EQ(itemTitled("Quillpods Pro")->isEnabled(), GetParam().sourcesEnabled);
  EXPECT_EQ(itemTitled("Built-in Microphone")->isEnabled(), GetParam().sourcesEnabled);
  // A source the host marks disabled stays disabled in every phase.
  EXPECT_FALSE(itemTitled("USB Microphone")->isEnabled());
}

// Start is enabled only in idle, and dictating shows an enabled Stop. Sources can be changed in
// idle, pending and finishing, but not while dictating or capturing audio.
INSTANTIATE_TEST_SUITE_P(
    Phases, StatusMenuPhaseTest,
    ::testing::Values(PhaseCase{"Idle", DictationPhase::idle, "Start Dictation", true, true},
                      PhaseCase{"Dictating", DictationPhase::dictating, "Stop Dictation", true, false},
                      PhaseCase{"Pending", DictationPhase::pending, "Start Dictation", false, true},
                      PhaseCase{"CapturingAudio", DictationPhase::capturingAudio, "Start Dictation", false, false},
                      PhaseCase{"Finishing", DictationPhase::finishing, "Start Dictation", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// For earbuds the row shows the fixed word Quillpods instead of the host's name; for a device
// microphone it shows the name as given. Index 2 is the Active Microphone row.
TEST_F(StatusMenuTest, EarbudsShowAsQuillpodsWhateverTheName) {
  statusMenu->sourceName = "Anna's AirPods";
  statusMenu->sourceKind = MenuBarSourceKind::earbuds;
  EXPECT_EQ(open().at(2), "[Active Microphone | Quillpods] (disabled)");
  statusMenu->sourceKind = MenuBarSourceKind::deviceMicrophone;
  EXPECT_EQ(open().at(2), "[Active Microphone | Anna's AirPods] (disabled)");
}

TEST_F(StatusMenuTest, SideWordsPrecedeTheirKeycaps) {
  // Four keys give nine runs. The two capitalised side words each add a text run before their
  // keycap (2 + 2), three single-space runs separate the keys, and the last two keys are one
  // keycap each: 2+1+2+1+1+1+1 = 9.
  const auto value = HotkeyIndicatorStatusMenu::shortcutValue({"Left ⌥", "Right ⌘", "left ⇧", "Space"});
  const auto& runs = value.runs();
  ASSERT_EQ(runs.size(), 9u);
  const auto& secondary = HotkeyIndicatorStatusMenu::secondaryMenuTextAttributes();
  // Reads the one Text operation from the keycap image's recording; the sentinel strings make a
  // missing attachment or a wrong text count show up in the failure message.
  auto keycapText = [](const platform::AttributedString::Run& run) -> std::string {
    if (!run.attachment) return "(no keycap)";
    auto texts = run.attachment->resolvedImage()->renderRecording()->operationsOfKind(
        platform::DrawOperation::Kind::Text);
    return texts.size() == 1 ? texts[0].text : "(no text)";
  };
  EXPECT_EQ(runs[0].text, "Left ");
  EXPECT_EQ(runs[0].attributes, secondary);
  EXPECT_EQ(keycapText(runs[1]), "⌥");
  EXPECT_EQ(runs[2].text, " ");
  EXPECT_EQ(runs[2].attributes, secondary);
  EXPECT_EQ(runs[3].text, "Right ");
  EXPECT_EQ(runs[3].attributes, secondary);
  EXPECT_EQ(keycapText(runs[4]), "⌘");
  EXPECT_EQ(runs[5].text, " ");
  // A lower-case side word is part of the key: one keycap for all of it.
  EXPECT_EQ(keycapText(runs[6]), "left ⇧");
  EXPECT_EQ(runs[7].text, " ");
  EXPECT_EQ(keycapText(runs[8]), "Space");
}

TEST_F(StatusMenuTest, EmptyShortcutListGivesAnEmptyValue) {
  EXPECT_TRUE(HotkeyIndicatorStatusMenu::shortcutValue({}).isEmpty());
}

// Each label is drawn into a keycap by the parameterised test below; the name is used only for the
// test's name.
struct KeycapCase {
  const char* name;
  std::string label;
};
void PrintTo(const KeycapCase& c, std::ostream* os) { *os << c.name; }
class KeycapTest : public StatusMenuTest, public ::testing::WithParamInterface<KeycapCase> {};

// The keycap is the text width rounded up plus 10 pt, at least 20 pt, and 19 pt high. Its bounds
// start at the font's descender minus 1, so the cap hangs just below the baseline.
TEST_P(KeycapTest, KeycapSitsOnTheBaselineAndFitsItsText) {
  const platform::Font& font = HotkeyIndicatorStatusMenu::menuFont();
  const platform::CGFloat textWidth = font.widthOf(GetParam().label);
  // For "1", about 7.7 pt wide: ceil gives 8, plus 10 gives 18, and the 20 pt floor wins.
  const platform::CGFloat width = std::max(std::ceil(textWidth) + 10, 20.0);
  auto attachment = HotkeyIndicatorStatusMenu::keycapAttachment(GetParam().label);
  ASSERT_TRUE(attachment->bounds);
  EXPECT_EQ(*attachment->bounds, platform::Rect::make(0, font.descender() - 1, width, 19));
  auto image = attachment->resolvedImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::Size{width, 19}));
  // Not flipped, so y grows upward, as in the centring formula checked below.
  EXPECT_FALSE(image->isFlipped());

  auto drawing = image->renderRecording();
  auto strokes = drawing->operationsOfKind(platform::DrawOperation::Kind::StrokePath);
  ASSERT_EQ(strokes.size(), 1u);
  // The one-point border is drawn on a rect inset by half a point, width − 1 by 18, with 4 pt
  // corners, so the whole stroke stays inside the image.
  EXPECT_EQ(strokes[0].path, platform::Path::roundedRect(platform::Rect::make(0.5, 0.5, width - 1, 18), 4, 4));
  EXPECT_EQ(strokes[0].color, platform::system_colors::tertiaryLabelColor());
  auto texts = drawing->operationsOfKind(platform::DrawOperation::Kind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, GetParam().label);
  EXPECT_EQ(texts[0].color, platform::system_colors::secondaryLabelColor());
  // The label is centred both ways inside the 19 pt cap, using the font's line height for the
  // vertical centring.
  EXPECT_EQ(texts[0].start, (platform::Point{(width - textWidth) * 0.5, (19 - font.lineHeight()) * 0.5}));
}

INSTANTIATE_TEST_SUITE_P(Labels, KeycapTest,
                         ::testing::Values(KeycapCase{"Digit", "1"}, KeycapCase{"Fn", "fn"},
                                           KeycapCase{"Option", "⌥"}, KeycapCase{"Space", "Space"},
                                           KeycapCase{"LowerCaseSide", "left ⇧"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenuTest, NarrowKeyGetsTheMinimumWidth) {
  // "1" is 7.7 pt wide in the 14 pt menu font: 8 + 10 would be 18.
  EXPECT_LE(HotkeyIndicatorStatusMenu::menuFont().widthOf("1"), 10);
  // The 20 pt minimum width decides this size, not the measured text.
  EXPECT_EQ(HotkeyIndicatorStatusMenu::keycapAttachment("1")->bounds->size.width, 20);
}

// The row is 22 pt of padding, the label, a 24 pt gap, the value and 22 pt of padding, all 22 pt
// high. Because the row is width-sizable, a resize keeps the value 22 pt from the right edge,
// recentres it vertically and keeps its size.
TEST_F(StatusMenuTest, InfoRowLaysOutLabelLeftAndValueRight) {
  auto row = MenuInfoRowView::make("Dictation Shortcut", platform::AttributedString("fn", {}));
  const auto labelSize = row->labelField()->frame().size;
  const auto valueSize = row->valueField()->frame().size;
  EXPECT_GT(labelSize.width, 0);
  EXPECT_EQ(row->frame(), platform::Rect::make(0, 0, 22 + labelSize.width + 24 + valueSize.width + 22, 22));
  EXPECT_EQ(row->labelField()->frame().origin, (platform::Point{22, (22 - labelSize.height) * 0.5}));
  EXPECT_EQ(row->valueField()->frame().origin.x, row->frame().width() - 22 - valueSize.width);
  EXPECT_EQ(row->labelField()->textColor(), platform::system_colors::secondaryLabelColor());
  EXPECT_EQ(row->labelField()->font(), platform::Font::menuFont(0));
  EXPECT_EQ(row->valueField()->alignment(), platform::TextAlignment::Right);
  EXPECT_EQ(row->autoresizingMask() & platform::kViewWidthSizable, platform::kViewWidthSizable);

  row->setFrameSize(platform::Size{400, 30});
  EXPECT_EQ(row->valueField()->frame().origin, (platform::Point{400 - 22 - valueSize.width, (30 - valueSize.height) * 0.5}));
  EXPECT_EQ(row->valueField()->frame().size, valueSize);
}

// Each choice records a string, so the final vector proves both the order and the absence of
// unwanted calls. choose() returns false for a disabled item, such as the USB source.
TEST_F(StatusMenuTest, MenuActionsCallTheirBlocks) {
  std::vector<std::string> calls;
  statusMenu->startDictationAction = [&] { calls.push_back("start"); };
  statusMenu->stopDictationAction = [&] { calls.push_back("stop"); };
  statusMenu->selectSourceAction = [&](const std::string& id) { calls.push_back("source " + id); };
  statusMenu->setFloatingIconVisibleAction = [&](bool visible) { calls.push_back(visible ? "show" : "hide"); };
  statusMenu->selectEdgeAction = [&](FloatingIndicatorEdge edge) {
    calls.push_back("edge " + std::to_string(static_cast<int>(edge)));
  };
  statusMenu->sourceGroups = twoGroups();
  // Setting the left edge is what puts the check mark on "Left" in the position submenu.
  statusMenu->floatingEdge = FloatingIndicatorEdge::left;

  open();
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Start Dictation")));
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Built-in Microphone")));
  EXPECT_FALSE(MenuTracking::choose(itemTitled("USB Microphone")));
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Always Show Floating Orvane Icon")));
  auto positions = itemTitled("Floating Icon Position")->submenu();
  ASSERT_TRUE(positions);
  EXPECT_FALSE(positions->autoenablesItems());
  EXPECT_EQ(MenuTracking::open(positions), (std::vector<std::string>{"Bottom", "✓ Left", "Right"}));
  // Index 2 is Right. The block records the edge's integer value, which is 2 for Right here.
  EXPECT_TRUE(MenuTracking::choose(positions->itemAtIndex(2)));
  // The submenu's parent item has no action of its own; only the entries in the submenu act.
  EXPECT_TRUE(itemTitled("Floating Icon Position")->action().empty());

  statusMenu->dictationPhase = DictationPhase::dictating;
  // With the icon already always visible, the toggle asks the host to hide it ("hide").
  statusMenu->floatingIconAlwaysVisible = true;
  open();
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Stop Dictation")));
  // The check mark waits for the host; the request is for the opposite.
  EXPECT_EQ(itemTitled("Always Show Floating Orvane Icon")->state(), ControlStateValue::On);
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Always Show Floating Orvane Icon")));
  EXPECT_EQ(itemTitled("Always Show Floating Orvane Icon")->state(), ControlStateValue::On);

  EXPECT_EQ(calls, (std::vector<std::string>{"start", "source mic", "show", "edge 2", "stop", "hide"}));
}

// Tags -1, 3 and 100 are not edges, and 42, an empty value and an array are not string ids.
// Choosing still reaches the target (true) but must call no block, and null senders are ignored in
// the same way.
TEST_F(StatusMenuTest, BadSendersAndMissingBlocksDoNothing) {
  int calls = 0;
  statusMenu->selectSourceAction = [&](const std::string&) { ++calls; };
  statusMenu->selectEdgeAction = [&](FloatingIndicatorEdge) { ++calls; };
  for (long tag : {-1L, 3L, 100L}) {
    auto item = MenuItem::make("Edge", "selectEdge:");
    item->setTag(tag);
    item->setTarget(statusMenu);
    EXPECT_TRUE(MenuTracking::choose(item));
  }
  for (auto object : {platform::plist::Value(42), platform::plist::Value(), platform::plist::Value::array({"mic"})}) {
    auto item = MenuItem::make("Source", "selectSource:");
    item->setRepresentedObject(object);
    item->setTarget(statusMenu);
    EXPECT_TRUE(MenuTracking::choose(item));
  }
  statusMenu->selectSource(nullptr);
  statusMenu->selectEdge(nullptr);
  EXPECT_EQ(calls, 0);

  // No blocks at all.
  auto bare = HotkeyIndicatorStatusMenu::make();
  // A menu with no blocks set must accept every action without calling anything.
  bare->startDictation();
  bare->stopDictation();
  bare->toggleFloatingIcon();
}

TEST_F(StatusMenuTest, QuitTerminatesTheApplicationAtOnce) {
  open();
  // Termination is recorded as soon as the item is chosen, with no event loop run in between.
  EXPECT_TRUE(MenuTracking::choose(itemTitled("Quit Orvane")));
  EXPECT_EQ(platform::sim::WindowWorld::terminations().size(), 1u);
}

TEST_F(StatusMenuTest, ChangedFieldsShowTheNextTimeTheMenuOpens) {
  statusMenu->dictationHotkeyKeys = {"Left ⌥", "Space"};
  statusMenu->sourceName = "Desk Mic";
  // Before opening, the items still show the values from the last build, even though the fields
  // have changed.
  EXPECT_EQ(statusMenu->menu()->itemAtIndex(4)->title(), "Start Dictation");
  EXPECT_EQ(MenuTracking::describe(*statusMenu->menu()->itemAtIndex(2)),
            "[Active Microphone | Built-in mic] (disabled)");
  open();
  EXPECT_EQ(MenuTracking::describe(*statusMenu->menu()->itemAtIndex(2)), "[Active Microphone | Desk Mic] (disabled)");
  auto row = std::dynamic_pointer_cast<MenuInfoRowView>(statusMenu->menu()->itemAtIndex(0)->view());
  ASSERT_TRUE(row);
  // The first run of the shortcut value is the side word "Left ", followed by its ⌥ keycap.
  EXPECT_EQ(row->valueField()->attributedStringValue().runs().front().text, "Left ");
}

// The block clears its own slot while it runs, and the test's own reference to payload is dropped
// first. The captured string must still be readable, so the block being called has to stay alive
// until it returns.
TEST_F(StatusMenuTest, BlockThatReplacesItselfWhileRunningIsSafe) {
  auto payload = std::make_shared<std::string>("still here");
  std::string seen;
  statusMenu->startDictationAction = [this, payload, &seen] {
    statusMenu->startDictationAction = nullptr;
    seen = *payload;
  };
  payload.reset();
  statusMenu->startDictation();
  EXPECT_EQ(seen, "still here");
}

// The menu and its items hold the status menu only weakly. Once it is gone the delegate and target
// read null, choosing returns false, and opening still works.
TEST_F(StatusMenuTest, MenuAndItemsHoldTheirOwnerWeakly) {
  std::weak_ptr<HotkeyIndicatorStatusMenu> weak = statusMenu;
  auto menu = statusMenu->menu();
  auto item = statusMenu->menu()->itemAtIndex(4);
  statusMenu.reset();
  EXPECT_EQ(weak.lock(), nullptr);
  EXPECT_EQ(menu->delegate(), nullptr);
  EXPECT_EQ(item->target(), nullptr);
  // The menu outlives its owner harmlessly.
  EXPECT_FALSE(MenuTracking::choose(item));
  MenuTracking::open(menu);
}

}  // namespace
}  // namespace earlink
