/*
 * Tests the indicator panel controller as a host sees it: the controller is created by class name
 * through the runtime and driven by selector sends that use the host's own argument types. The
 * fixture registers the named images and the class, builds the controller, and resets the
 * process-wide status bar and image registry around each test. Parameterised cases send raw
 * integers to the enum selectors and compare a snapshot of everything visible before and after:
 * in-range values must change something, out-of-range ones nothing. The other tests pin down type
 * refusal, block ownership and re-entrancy, and the rules of individual selectors for levels,
 * names, sources, states, docking and message dismissal.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanelController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorWaveformView.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
namespace plist = platform::plist;
using platform::Rect;
using platform::sim::MenuTracking;
using Controller = GlobalRecordingIndicatorPanelController;
using Block = Controller::Block;
using State = GlobalRecordingIndicatorState;

// The farthest raw values from each enum's range; the cases below expect them to change nothing at
// all.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The host's side: the controller made by class name in the panel tests'
// world and driven by selector with the host's own types.
class IndicatorControllerTest : public IndicatorPanelTest {
 protected:
  IndicatorControllerTest() {
    // The status bar and the image registry are shared by the whole process, so each test starts
    // by emptying them.
    platform::StatusBar::system().reset();
    platform::Image::resetRegistryForTesting();
    // The indicator asks for these images by name, so they are registered, each at 20 by 20, after
    // the registry reset.
    for (const char* name : {"MenuBarDeviceMic", "MenuBarQuillpodsThin", "Microphone", "CancelX", "Stop"}) {
      platform::Image::registerNamed(name, platform::Size{20, 20});
    }
    // The module's lookup registers the class before the host asks for it.
    Controller::runtimeClass();
    // classNamed is dereferenced without a check, so the class must already be registered by the
    // runtimeClass call.
    controller = rt::createInstance(*rt::classNamed("GlobalRecordingIndicatorPanelController"));
    // Lets the work queued during construction run before any test looks at the panel or the
    // status item.
    env.runUntilIdle();
  }
  ~IndicatorControllerTest() override {
    // The controller is released before the shared singletons are reset, and idle work is run so
    // that anything the release schedules finishes first.
    controller.reset();
    env.runUntilIdle();
    platform::StatusBar::system().reset();
    platform::Image::resetRegistryForTesting();
  }

  // Whether the controller ran the selector: a send of other types than the
  // method's is refused.
  template <class... Args>
  bool send(std::string_view selector, Args&&... args) {
    // The result says only whether the runtime ran the method; a send whose argument types differ
    // from the declared ones yields false.
    return rt::send<void>(controller, selector, std::forward<Args>(args)...);
  }
  // -100 marks a refused send and is outside the states 0 to 5 that the tests expect.
  std::int64_t state() { return rt::send<std::int64_t>(controller, "state").value_or(-100); }

  GlobalRecordingIndicatorPanel& indicator() {
    // Casts the runtime id back to the C++ controller to reach the panel it owns.
    return *std::static_pointer_cast<Controller>(controller)->globalRecordingIndicatorPanel();
  }
  HotkeyIndicatorStatusItem& statusItem() { return *indicator().statusItem(); }
  HotkeyIndicatorStatusMenu& statusMenu() { return *statusItem().statusMenu(); }
  const std::shared_ptr<platform::StatusBarButton>& statusButton() { return statusItem().item()->button(); }
  std::shared_ptr<platform::MenuItem> menuItemTitled(const std::string& title) {
    // Opens the menu through the tracking simulation first, so the items that exist once the menu
    // opens are there to search; returns null when no title matches.
    MenuTracking::open(statusMenu().menu());
    for (const auto& item : statusMenu().menu()->items()) {
      if (item->title() == title) return item;
    }
    return nullptr;
  }
  std::shared_ptr<platform::MenuItem> edgeMenuItem(FloatingIndicatorEdge edge) {
    auto positions = menuItemTitled("Floating Icon Position");
    if (!positions || !positions->submenu()) return nullptr;
    // Relies on the submenu listing the edges in the order of their raw values, so edge right, raw
    // 2, is at index 2.
    return positions->submenu()->itemAtIndex(static_cast<int>(edge));
  }

  rt::Id controller;
};

// ---- Made by name ------------------------------------------------------------------------

TEST_F(IndicatorControllerTest, MadeByNameAdoptsTheProtocolAndSetsThePanelUpOnce) {
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(rt::className(*controller), "GlobalRecordingIndicatorPanelController");
  EXPECT_TRUE(rt::conformsTo(*controller, "GlobalRecordingIndicatorPanelControllerProtocol"));
  EXPECT_TRUE(rt::conformsTo(*controller, "NSObject"));
  // One expectation per selector, so a missing method is named in the failure output.
  for (const char* selector : {"configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:",
                               "setRestingHotkeyName:",
                               "setDictationHotkeyKeys:",
                               "setRestingHotkey:",
                               "setDictationPhase:",
                               "setInputSourceWithName:kind:",
                               "configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:",
                               "setMenuBarSourceGroups:",
                               "setFloatingIconAlwaysVisible:",
                               "setFloatingIndicatorEdge:",
                               "configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:",
                               "cancelFloatingIndicatorDocking",
                               "setRecordingControlsVisible:",
                               "setIndicatorLevels:",
                               "show",
                               "showStarting",
                               "hide",
                               "showErrorWithMessage:actionTitle:onTap:",
                               "showNoticeWithMessage:detail:actionTitle:onTap:",
                               "setMessageDismissAfter:onDismiss:",
                               "setManualMessageDismissOnDismiss:",
                               "clearMessageDismiss",
                               "setWarningWithMessage:",
                               "state",
                               "setState:"}) {
    EXPECT_TRUE(rt::respondsToSelector(*controller, selector)) << selector;
  }
  // A fresh controller reports state 0, the same value hide gives.
  EXPECT_EQ(state(), 0);
  // The status item is in the menu bar, the display panel made.
  ASSERT_EQ(platform::StatusBar::system().items().size(), 1u);
  EXPECT_EQ(platform::StatusBar::system().items()[0], statusItem().item());
  EXPECT_EQ(statusButton()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press fn");
  EXPECT_NE(indicator().panel(), nullptr);
  // A positive observer count shows the panel was set up during creation.
  EXPECT_GT(indicator().observerCount(), 0u);
}

TEST_F(IndicatorControllerTest, ReleasingTheControllerReleasesThePanelAndItsStatusItem) {
  std::weak_ptr<GlobalRecordingIndicatorPanel> weakPanel =
      std::static_pointer_cast<Controller>(controller)->globalRecordingIndicatorPanel();
  // Showing first gives the panel running work, so the release is tested while the panel is
  // active.
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  controller.reset();
  // The weak pointer shows that nothing else keeps the panel alive once the controller is gone.
  EXPECT_TRUE(weakPanel.expired());
  EXPECT_TRUE(platform::StatusBar::system().items().empty());
  // Runs time on after the release, so a callback still scheduled against the panel would run
  // here.
  env.fastForwardBy(5);
}

// ---- Raw values --------------------------------------------------------------------------

// What the host can see of the indicator and the menu-bar item.
struct ControllerLook {
  State state;
  DictationPhase phase;
  FloatingIndicatorEdge edge;
  std::string sourceName;
  MenuBarSourceKind sourceKind;
  DictationPhase menuPhase;
  FloatingIndicatorEdge menuEdge;
  MenuBarSourceKind menuSourceKind;
  // Empty when the panel has no pill view.
  std::optional<MenuBarSourceKind> pillSourceKind;
  std::optional<Rect> pillFrame;
  Rect panelFrame;
  // Compared too, so a transition that leaves every other field equal still counts as a change.
  std::int64_t stateTransitions;

  bool operator==(const ControllerLook&) const = default;
};

// One raw-value send: name labels the case, and taken says whether the value is in range and must
// change the look.
struct ControllerRawValueCase {
  const char* name;
  const char* selector;
  std::int64_t raw;
  bool taken;
};
// Makes the case name the label gtest prints for the parameter.
void PrintTo(const ControllerRawValueCase& c, std::ostream* os) { *os << c.name; }

class ControllerRawValueTest : public IndicatorControllerTest,
                               public ::testing::WithParamInterface<ControllerRawValueCase> {
 protected:
  // The pill fields stay empty when there is no pill, so the snapshot can be taken in any state.
  ControllerLook look() {
    auto& p = indicator();
    auto& menu = statusMenu();
    const auto& pill = p.pillView();
    return ControllerLook{p.state(),
                          p.dictationPhase(),
                          p.floatingEdge(),
                          statusItem().sourceName(),
                          statusItem().sourceKind(),
                          menu.dictationPhase,
                          menu.floatingEdge,
                          menu.sourceKind,
                          pill ? std::optional(pill->sourceKind()) : std::nullopt,
                          pill ? std::optional(pill->frame()) : std::nullopt,
                          p.panel()->frame(),
                          p.stateTransitionGeneration()};
  }
  bool sendRaw(const ControllerRawValueCase& c) {
    // The source selector takes a name as well; since the look includes the status item's source
    // name, an out-of-range kind must also leave the name unapplied.
    if (std::string_view(c.selector) == "setInputSourceWithName:kind:") {
      return send(c.selector, std::string("Desk Mic"), c.raw);
    }
    return send(c.selector, c.raw);
  }
};

TEST_P(ControllerRawValueTest, OutOfRangeChangesNothingWhileTheRangeIsTaken) {
  // Recording with a look of its own, so that a change back to a default
  // shows too.
  ASSERT_TRUE(send("show"));
  // One second lets the transition started by show settle before the first snapshot.
  env.fastForwardBy(1);
  const ControllerLook before = look();
  // The send must be run even for an out-of-range value: the controller ignores the value, the
  // runtime does not refuse it.
  ASSERT_TRUE(sendRaw(GetParam()));
  env.fastForwardBy(1);
  if (GetParam().taken) {
    EXPECT_NE(look(), before);
  } else {
    EXPECT_EQ(look(), before);
  }
}

// Phases 0 to 4 are in range; 5 sits just above the largest, and -1 and the 64-bit extremes lie
// far outside.
INSTANTIATE_TEST_SUITE_P(DictationPhase, ControllerRawValueTest,
                         ::testing::Values(ControllerRawValueCase{"Finishing", "setDictationPhase:", 4, true},
                                           ControllerRawValueCase{"JustAboveFinishing", "setDictationPhase:", 5, false},
                                           ControllerRawValueCase{"MinusOne", "setDictationPhase:", -1, false},
                                           ControllerRawValueCase{"Largest", "setDictationPhase:", kInt64Max, false},
                                           ControllerRawValueCase{"Smallest", "setDictationPhase:", kInt64Min, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Edges run from 0 to 2, so 3 is the first value out of range.
INSTANTIATE_TEST_SUITE_P(
    FloatingIndicatorEdge, ControllerRawValueTest,
    ::testing::Values(ControllerRawValueCase{"Right", "setFloatingIndicatorEdge:", 2, true},
                      ControllerRawValueCase{"JustAboveRight", "setFloatingIndicatorEdge:", 3, false},
                      ControllerRawValueCase{"MinusOne", "setFloatingIndicatorEdge:", -1, false},
                      ControllerRawValueCase{"Smallest", "setFloatingIndicatorEdge:", kInt64Min, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Kinds 0 and 1 are in range, so 2 is the first value out.
INSTANTIATE_TEST_SUITE_P(
    MenuBarSourceKind, ControllerRawValueTest,
    ::testing::Values(ControllerRawValueCase{"Earbuds", "setInputSourceWithName:kind:", 0, true},
                      ControllerRawValueCase{"DeviceMicrophone", "setInputSourceWithName:kind:", 1, true},
                      ControllerRawValueCase{"JustAboveDeviceMicrophone", "setInputSourceWithName:kind:", 2, false},
                      ControllerRawValueCase{"MinusOne", "setInputSourceWithName:kind:", -1, false},
                      ControllerRawValueCase{"Largest", "setInputSourceWithName:kind:", kInt64Max, false}),
    [](const auto& info) { return std::string(info.param.name); });

// States 0 to 5 are in range; 2 and 5 differ from the showing state 1, which is left out because
// setting the current state changes nothing.
INSTANTIATE_TEST_SUITE_P(GlobalRecordingIndicatorState, ControllerRawValueTest,
                         ::testing::Values(ControllerRawValueCase{"Processing", "setState:", 2, true},
                                           ControllerRawValueCase{"Starting", "setState:", 5, true},
                                           ControllerRawValueCase{"JustAboveStarting", "setState:", 6, false},
                                           ControllerRawValueCase{"MinusOne", "setState:", -1, false},
                                           ControllerRawValueCase{"Smallest", "setState:", kInt64Min, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Argument types ----------------------------------------------------------------------

TEST_F(IndicatorControllerTest, ArgumentsOfAnotherTypeAreRefusedByTheRuntime) {
  // A 32-bit integer, a Boolean for an integer, an integer for a Boolean.
  EXPECT_FALSE(send("setDictationPhase:", 1));
  // A Boolean where the method takes a 64-bit integer, and then a 64-bit integer where it takes a
  // Boolean.
  EXPECT_FALSE(send("setState:", true));
  EXPECT_FALSE(send("setFloatingIconAlwaysVisible:", std::int64_t{1}));
  // A float for a double, a list of doubles for an array, a string for an
  // optional string and back.
  EXPECT_FALSE(send("setMessageDismissAfter:onDismiss:", 4.0f, Block([] {})));
  // A std::vector of doubles is not the plist array that the method declares, even though its
  // elements have the right type.
  EXPECT_FALSE(send("setIndicatorLevels:", std::vector<double>(10, 0.5)));
  EXPECT_FALSE(send("setWarningWithMessage:", std::string("Low battery")));
  // A string sent where an optional is declared fails just as an optional sent where a plain
  // string is declared.
  EXPECT_FALSE(send("setRestingHotkeyName:", std::optional<std::string>("fn")));
  // A lambda is not a block of the declared kind.
  EXPECT_FALSE(send("setManualMessageDismissOnDismiss:", [] {}));
  // A std::function with a matching signature is still not the declared source block type, so the
  // whole send is refused.
  EXPECT_FALSE(send("configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:", std::function<void(std::string)>(),
                    Controller::FlagBlock()));
  env.fastForwardBy(1);
  // None of the refused sends reached the panel: the state, phase, floating icon and warning all
  // keep their defaults.
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(indicator().dictationPhase(), DictationPhase::idle);
  EXPECT_FALSE(indicator().alwaysShowsFloatingIcon());
  EXPECT_FALSE(indicator().messages().warningText());

  // The same calls with the declared types run.
  EXPECT_TRUE(send("setDictationPhase:", std::int64_t{1}));
  // The warning takes an optional string, so the same text is accepted once it is wrapped.
  EXPECT_TRUE(send("setWarningWithMessage:", std::optional<std::string>("Low battery")));
  EXPECT_EQ(indicator().dictationPhase(), DictationPhase::dictating);
  EXPECT_EQ(indicator().messages().warningText(), std::optional<std::string>("Low battery"));
}

TEST_F(IndicatorControllerTest, AnArrayWithAnElementOfAnotherTypeIsIgnoredWhole) {
  ASSERT_TRUE(send("setDictationHotkeyKeys:", plist::Value::array({"Left \u2325", "Space"})));
  EXPECT_EQ(statusMenu().dictationHotkeyKeys, (std::vector<std::string>{"Left \u2325", "Space"}));
  // An array holding a non-string, or a single string instead of an array, still runs the method
  // but leaves the previous keys in place.
  EXPECT_TRUE(send("setDictationHotkeyKeys:", plist::Value::array({"fn", 3})));
  EXPECT_TRUE(send("setDictationHotkeyKeys:", plist::Value("fn")));
  EXPECT_EQ(statusMenu().dictationHotkeyKeys, (std::vector<std::string>{"Left \u2325", "Space"}));
  // An empty array is well formed and clears the keys.
  EXPECT_TRUE(send("setDictationHotkeyKeys:", plist::Value::array()));
  EXPECT_TRUE(statusMenu().dictationHotkeyKeys.empty());

  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  // Taken after show, when the pill exists and the recording waveform can receive levels.
  const auto& waveform = indicator().pillView()->recordingWaveform();
  plist::Value levels = plist::Value::array();
  // Levels from 0.0 to 0.9 in tenths, so index 4 holds 0.4 and index 9 holds 0.9, the values
  // checked below.
  for (int i = 0; i < 10; ++i) levels.push_back(i / 10.0);
  plist::Value mixed = levels;
  mixed[4] = "0.4";
  EXPECT_TRUE(send("setIndicatorLevels:", mixed));
  plist::Value flags = levels;
  flags[9] = true;
  EXPECT_TRUE(send("setIndicatorLevels:", flags));
  // Neither a string element nor a Boolean element let any of the list through.
  EXPECT_FALSE(waveform->externalLevels());
  EXPECT_TRUE(send("setIndicatorLevels:", levels));
  ASSERT_TRUE(waveform->externalLevels());
  EXPECT_EQ(waveform->externalLevels()->at(4), 0.4);
  EXPECT_EQ(waveform->externalLevels()->at(9), 0.9);
}

// ---- Host blocks -------------------------------------------------------------------------

TEST_F(IndicatorControllerTest, HostBlocksAreCopiesThatLiveUntilReplaced) {
  int starts = 0;
  // The weak pointer watches whether any copy of the block, and with it the captured token, is
  // still held.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    Block onStart = [&starts, token] { ++starts; };
    ASSERT_TRUE(send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"), onStart,
                     Block([] {}), Block([] {})));
    // The host lets go of its block and of what it holds.
  }
  // With the host's block out of scope and the test's own pointer reset, only the controller's
  // copy keeps the token alive.
  token.reset();
  EXPECT_FALSE(watch.expired());
  // Choosing the menu item runs the stored copy even though the host's block no longer exists.
  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("Start Dictation")));
  EXPECT_EQ(starts, 1);

  // A replacement releases the copies of the old block, in the panel and in
  // the menu alike.
  int replacementStarts = 0;
  ASSERT_TRUE(send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"),
                   Block([&replacementStarts] { ++replacementStarts; }), Block([] {}), Block([] {})));
  // The token dies once the replacement is installed, so no copy of the old block was left
  // anywhere.
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("Start Dictation")));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(replacementStarts, 1);
}

TEST_F(IndicatorControllerTest, ABlockThatReplacesItselfWhileRunningFinishesItsRun) {
  std::vector<std::string> calls;
  // Its captures would be gone halfway through the call if the call ran on
  // the stored block itself.
  auto configure = [this, &calls](const std::string& round) {
    // The label lives only in the block's captures, so reading it after the replacement shows
    // whether the running block survived being replaced.
    auto label = std::make_shared<std::string>(round);
    return send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"),
                Block([this, label, &calls] {
                  // The block replaces all three blocks before it pushes its label, so the label
                  // is read after the block's own stored copy is gone.
                  send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"),
                       Block([&calls] { calls.push_back("replacement start"); }), Block(), Block());
                  calls.push_back(*label + " start");
                }),
                Block(), Block([this, label, &calls] {
                  send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"),
                       Block(), Block(), Block([&calls] { calls.push_back("replacement stop"); }));
                  calls.push_back(*label + " stop");
                }));
  };
  // From the status menu.
  ASSERT_TRUE(configure("menu"));
  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("Start Dictation")));
  // The first choice runs the configured block, which installs a replacement; the second runs that
  // replacement, giving "menu start" and then "replacement start".
  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("Start Dictation")));
  // From the pill's stop control while recording with controls.
  ASSERT_TRUE(configure("pill"));
  // Controls must be visible and the panel shown for the stop button to exist.
  ASSERT_TRUE(send("setRecordingControlsVisible:", true));
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  auto panelObject = std::static_pointer_cast<Controller>(controller)->globalRecordingIndicatorPanel();
  // Sends the stop click straight to the panel object with its stop button as the sender, twice,
  // just as the menu was chosen twice.
  ASSERT_TRUE(rt::send<void>(panelObject, "recordingStopClicked:", rt::Id(indicator().recordingStopButton())));
  ASSERT_TRUE(rt::send<void>(panelObject, "recordingStopClicked:", rt::Id(indicator().recordingStopButton())));
  // Each pair is the configured block followed by the replacement it installed: start from the
  // menu, stop from the pill.
  EXPECT_EQ(calls, (std::vector<std::string>{"menu start", "replacement start", "pill stop", "replacement stop"}));
}

TEST_F(IndicatorControllerTest, MenuBlocksReceiveTheSourceTheFlagAndTheEdgeRawValue) {
  std::vector<std::string> calls;
  ASSERT_TRUE(
      send("configureMenuBarMenuOnSelectSource:onSetFloatingIconVisible:",
           Controller::SourceBlock([&calls](const std::string& id) { calls.push_back("source " + id); }),
           Controller::FlagBlock([&calls](bool visible) { calls.push_back(visible ? "icon on" : "icon off"); })));
  ASSERT_TRUE(
      send("configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:",
           Controller::EdgeBlock([&calls](std::int64_t edge) { calls.push_back("edge " + std::to_string(edge)); }),
           Controller::FlagBlock([&calls](bool active) { calls.push_back(active ? "drag" : "no drag"); })));
  // One group titled This Mac with one item whose identifier is usb and whose name is USB
  // Microphone.
  plist::Value groups = plist::Value::array(
      {{{"title", "This Mac"}, {"items", plist::Value::array({{{"identifier", "usb"}, {"name", "USB Microphone"}}})}}});
  ASSERT_TRUE(send("setMenuBarSourceGroups:", groups));
  EXPECT_EQ(statusMenu().sourceGroups,
            (std::vector<MenuBarSourceGroup>{{"This Mac", {{"usb", "USB Microphone", false, true}}}}));

  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("USB Microphone")));
  ASSERT_TRUE(MenuTracking::choose(menuItemTitled("Always Show Floating Orvane Icon")));
  ASSERT_TRUE(MenuTracking::choose(edgeMenuItem(FloatingIndicatorEdge::right)));
  // Each block receives its argument as it stands: the identifier, true for turning the icon on,
  // and edge right as raw value 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"source usb", "icon on", "edge 2"}));
  // The plug-in changes nothing by itself: the host answers.
  EXPECT_EQ(indicator().floatingEdge(), FloatingIndicatorEdge::bottom);
  EXPECT_FALSE(indicator().alwaysShowsFloatingIcon());
  ASSERT_TRUE(send("setFloatingIndicatorEdge:", std::int64_t{2}));
  EXPECT_EQ(indicator().floatingEdge(), FloatingIndicatorEdge::right);
  EXPECT_EQ(statusMenu().floatingEdge, FloatingIndicatorEdge::right);

  // The pill's own menu reaches the same host blocks.
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  ASSERT_TRUE(indicator().restingMicrophoneButton());
  auto pillMenu = indicator().restingMicrophoneButton()->menu();
  ASSERT_TRUE(pillMenu);
  MenuTracking::open(pillMenu);
  // Index 0 of the pill's menu calls the flag block with false, and index 1 of its submenu calls
  // the edge block with raw value 1.
  ASSERT_TRUE(MenuTracking::choose(pillMenu->itemAtIndex(0)));
  ASSERT_TRUE(pillMenu->itemAtIndex(1)->submenu());
  ASSERT_TRUE(MenuTracking::choose(pillMenu->itemAtIndex(1)->submenu()->itemAtIndex(1)));
  EXPECT_EQ(calls, (std::vector<std::string>{"source usb", "icon on", "edge 2", "icon off", "edge 1"}));

  // A malformed group list reads as empty.
  ASSERT_TRUE(send("setMenuBarSourceGroups:", plist::Value::array({groups[0], "USB"})));
  EXPECT_TRUE(statusMenu().sourceGroups.empty());
}

// ---- Selectors with a rule of their own ---------------------------------------------------

TEST_F(IndicatorControllerTest, LevelsWithoutARecordingPillAreDroppedAndNotReplayed) {
  plist::Value levels = plist::Value::array();
  for (int i = 0; i < 10; ++i) levels.push_back(0.5);
  const auto& waveform = indicator().pillView()->recordingWaveform();
  // Sent before show, when there is no recording pill, so the levels are dropped.
  ASSERT_TRUE(send("setIndicatorLevels:", levels));
  EXPECT_FALSE(waveform->externalLevels());
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  // Showing does not replay the levels that were dropped earlier.
  EXPECT_FALSE(waveform->externalLevels());

  ASSERT_TRUE(send("setIndicatorLevels:", levels));
  EXPECT_TRUE(waveform->externalLevels());
}

TEST_F(IndicatorControllerTest, LevelsWhileProcessingAreDroppedAndNotReplayed) {
  auto levelsOf = [](double level) {
    plist::Value levels = plist::Value::array();
    for (int i = 0; i < 10; ++i) levels.push_back(level);
    return levels;
  };
  const auto& waveform = indicator().pillView()->recordingWaveform();
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  ASSERT_TRUE(send("setIndicatorLevels:", levelsOf(0.25)));
  // State 2 is processing; levels sent now are dropped.
  ASSERT_TRUE(send("setState:", std::int64_t{2}));
  ASSERT_TRUE(send("setIndicatorLevels:", levelsOf(0.75)));
  // The waveform may still hold the 0.25 levels or nothing, but never the 0.75 ones sent while
  // processing.
  EXPECT_NE(waveform->externalLevels(), std::vector<double>(10, 0.75));
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  // The next recording starts from the waveform's own motion.
  EXPECT_EQ(waveform->externalLevels(), std::nullopt);
}

TEST_F(IndicatorControllerTest, TheSameRestingNameLeavesTheStatusItemAloneButConfiguringPassesItOn) {
  // A tooltip written behind the item's back shows whether it was touched.
  statusButton()->setToolTip("untouched");
  ASSERT_TRUE(send("setRestingHotkeyName:", std::string("fn")));
  // A name equal to the current one leaves the tooltip just as the test wrote it.
  EXPECT_EQ(statusButton()->toolTip(), "untouched");
  EXPECT_EQ(indicator().restingHotkeyName(), "fn");

  const std::int64_t transitions = indicator().stateTransitionGeneration();
  // Configuring with the same name still rewrites the tooltip and counts a state transition.
  ASSERT_TRUE(send("configureInteractiveControlsWithHotkeyName:onStart:onCancel:onStop:", std::string("fn"),
                   Block([] {}), Block([] {}), Block([] {})));
  EXPECT_EQ(statusButton()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press fn");
  EXPECT_GT(indicator().stateTransitionGeneration(), transitions);

  // A different name reaches both the panel and the tooltip.
  ASSERT_TRUE(send("setRestingHotkeyName:", std::string("Right \u2318")));
  EXPECT_EQ(indicator().restingHotkeyName(), "Right \u2318");
  EXPECT_EQ(statusButton()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press Right \u2318");
}

TEST_F(IndicatorControllerTest, TheCurrentFloatingIconSettingChangesNothing) {
  statusMenu().floatingIconAlwaysVisible = true;  // written behind the controller's back
  const std::int64_t transitions = indicator().stateTransitionGeneration();
  // false matches the panel's own setting, so nothing is updated, not even the menu that was set
  // to true behind its back.
  ASSERT_TRUE(send("setFloatingIconAlwaysVisible:", false));
  env.fastForwardBy(1);
  EXPECT_TRUE(statusMenu().floatingIconAlwaysVisible);
  EXPECT_EQ(indicator().stateTransitionGeneration(), transitions);
  EXPECT_FALSE(indicator().panel()->isVisible());

  // true differs from the panel's setting, so the panel shows the floating icon and the menu is
  // set as well.
  ASSERT_TRUE(send("setFloatingIconAlwaysVisible:", true));
  env.fastForwardBy(1);
  EXPECT_TRUE(indicator().alwaysShowsFloatingIcon());
  EXPECT_TRUE(statusMenu().floatingIconAlwaysVisible);
  EXPECT_TRUE(indicator().panel()->isVisible());
}

TEST_F(IndicatorControllerTest, TheSourceReachesThePillEveryTimeAndAnUnknownKindNowhere) {
  ASSERT_TRUE(send("setInputSourceWithName:kind:", std::string("Quillpods"), std::int64_t{0}));
  const auto& pill = indicator().pillView();
  EXPECT_EQ(statusItem().sourceName(), "Quillpods");
  EXPECT_EQ(pill->sourceKind(), MenuBarSourceKind::earbuds);

  // The status item ignores the repeat; the pill takes it all the same.
  pill->setSourceKind(MenuBarSourceKind::deviceMicrophone);
  ASSERT_TRUE(send("setInputSourceWithName:kind:", std::string("Quillpods"), std::int64_t{0}));
  EXPECT_EQ(pill->sourceKind(), MenuBarSourceKind::earbuds);

  // Kind 2 is out of range, so neither the name nor the kind reaches the status item or the pill.
  ASSERT_TRUE(send("setInputSourceWithName:kind:", std::string("Desk Mic"), std::int64_t{2}));
  EXPECT_EQ(statusItem().sourceName(), "Quillpods");
  EXPECT_EQ(statusItem().sourceKind(), MenuBarSourceKind::earbuds);
  EXPECT_EQ(pill->sourceKind(), MenuBarSourceKind::earbuds);
}

TEST_F(IndicatorControllerTest, TheCurrentStateDoesNothingAndProcessingKeepsANotice) {
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  const std::int64_t transitions = indicator().stateTransitionGeneration();
  // State 1 is what show already gives, so setting it again counts no transition.
  ASSERT_TRUE(send("setState:", std::int64_t{1}));
  env.fastForwardBy(1);
  EXPECT_EQ(indicator().stateTransitionGeneration(), transitions);
  EXPECT_EQ(state(), 1);

  int taps = 0;
  ASSERT_TRUE(send("showNoticeWithMessage:detail:actionTitle:onTap:", std::string("Quillpods connected"),
                   std::optional<std::string>("Left bud 80%"), std::optional<std::string>("Open"),
                   Block([&taps] { ++taps; })));
  env.fastForwardBy(1);
  // A notice moves the state to 4.
  EXPECT_EQ(state(), 4);
  // Processing, state 2, keeps the notice's message, detail, action title and tap action.
  ASSERT_TRUE(send("setState:", std::int64_t{2}));
  env.fastForwardBy(1);
  EXPECT_EQ(state(), 2);
  const auto& messages = indicator().messages();
  EXPECT_EQ(messages.noticeMessage(), "Quillpods connected");
  EXPECT_EQ(messages.noticeDetail(), std::optional<std::string>("Left bud 80%"));
  EXPECT_EQ(messages.noticeActionTitle(), std::optional<std::string>("Open"));
  ASSERT_TRUE(messages.noticeTapAction());
  messages.noticeTapAction()();
  EXPECT_EQ(taps, 1);
}

TEST_F(IndicatorControllerTest, CancellingDockingWithoutADragChangesNothing) {
  std::vector<bool> activity;
  ASSERT_TRUE(send("configureFloatingIndicatorDockingOnSelectEdge:onActivityChanged:",
                   Controller::EdgeBlock([](std::int64_t) { ADD_FAILURE() << "no edge without a drag"; }),
                   Controller::FlagBlock([&activity](bool active) { activity.push_back(active); })));
  ASSERT_TRUE(send("show"));
  env.fastForwardBy(1);
  const Rect frame = indicator().panel()->frame();
  ASSERT_TRUE(send("cancelFloatingIndicatorDocking"));
  env.fastForwardBy(1);
  EXPECT_TRUE(activity.empty());
  EXPECT_FALSE(indicator().dockingController().isActive());
  EXPECT_EQ(indicator().dockingController().overlay(), nullptr);
  EXPECT_EQ(indicator().panel()->frame(), frame);
  EXPECT_TRUE(indicator().panel()->isVisible());
  // The state stays 1, the state show gave.
  EXPECT_EQ(state(), 1);
}

TEST_F(IndicatorControllerTest, TheStateGetterFollowsEveryWayIn) {
  struct Step {
    std::function<bool()> call;
    std::int64_t state;
  };
  // Each state is checked right after its send and before time runs, so the getter must follow the
  // call at once.
  const std::vector<Step> steps = {
      {[this] { return send("showStarting"); }, 5},
      {[this] { return send("show"); }, 1},
      {[this] { return send("setState:", std::int64_t{2}); }, 2},
      {[this] {
         return send("showErrorWithMessage:actionTitle:onTap:", std::string("No microphone"),
                     std::optional<std::string>(), Block());
       },
       3},
      {[this] {
         return send("showNoticeWithMessage:detail:actionTitle:onTap:", std::string("Ready"),
                     std::optional<std::string>(), std::optional<std::string>(), Block());
       },
       4},
      {[this] { return send("hide"); }, 0},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.call());
    EXPECT_EQ(state(), step.state);
    env.fastForwardBy(1);
  }
}

TEST_F(IndicatorControllerTest, MessageDismissRunsTimedOnceManualNeverAndClearedNot) {
  ASSERT_TRUE(send("showErrorWithMessage:actionTitle:onTap:", std::string("No microphone"),
                   std::optional<std::string>("Settings"), Block([] {})));
  int dismissals = 0;
  ASSERT_TRUE(send("setMessageDismissAfter:onDismiss:", 4.0, Block([&dismissals] { ++dismissals; })));
  // The 4-second countdown fires once between 3.9 and 4.1 seconds and not again over the next 10.
  env.fastForwardBy(3.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 1);

  ASSERT_TRUE(send("setManualMessageDismissOnDismiss:", Block([&dismissals] { ++dismissals; })));
  EXPECT_TRUE(indicator().messageDismissCountdown().dismissAction());
  // A manual dismiss stores the action without a deadline, so time alone never runs it.
  EXPECT_FALSE(indicator().messageDismissCountdown().deadline());
  env.fastForwardBy(60);
  EXPECT_EQ(dismissals, 1);

  ASSERT_TRUE(send("setMessageDismissAfter:onDismiss:", 2.0, Block([&dismissals] { ++dismissals; })));
  // Clearing removes the 2-second action before it can fire.
  ASSERT_TRUE(send("clearMessageDismiss"));
  EXPECT_FALSE(indicator().messageDismissCountdown().dismissAction());
  env.fastForwardBy(5);
  EXPECT_EQ(dismissals, 1);
}

}  // namespace
}  // namespace earlink
