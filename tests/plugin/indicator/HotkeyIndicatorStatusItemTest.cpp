/*
 * Tests the menu bar status item, which shows the current audio source as an icon and a tooltip
 * and carries the status menu. The fixture clears the simulated screen, status bar and image
 * registry, then registers the two source images at known sizes before making the item, so the
 * scaling checks have fixed numbers. The tests cover the first state of the button, trimming of
 * source names, updates that happen only when something changes, the earbuds wash drawn over a
 * blank button image, the wash height against the menu bar thickness, fallbacks for a missing or
 * zero-height image, the hotkey text, release from the bar, and a bar that gives no button.
 */
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/testing/Environment.h"

namespace earlink {
namespace {

using platform::Image;
using platform::Size;
using platform::StatusBar;

class StatusItemTest : public ::testing::Test {
 protected:
  StatusItemTest() {
    platform::sim::ScreenWorld::shared().reset();
    StatusBar::system().reset();
    Image::resetRegistryForTesting();
    // The image sizes used in the checks: the microphone image is 16 x 32 and the earbuds image is
    // 30 x 40.
    Image::registerNamed(kDeviceMicrophoneMenuBarImageName, Size{16, 32});
    Image::registerNamed(kEarbudsMenuBarImageName, Size{30, 40});
    // The item is made after registration, so it finds the microphone image as soon as it is
    // created.
    statusItem = HotkeyIndicatorStatusItem::make();
  }
  ~StatusItemTest() override {
    // The item is released first, while the status bar still holds it, and only then are the bar
    // and the registry cleared.
    statusItem.reset();
    StatusBar::system().reset();
    Image::resetRegistryForTesting();
  }
  // Reaches the button through the status item; it is null when the bar gives no buttons.
  const std::shared_ptr<platform::StatusBarButton>& button() const { return statusItem->item()->button(); }

  platform::testing::Environment env;
  std::shared_ptr<HotkeyIndicatorStatusItem> statusItem;
};

TEST_F(StatusItemTest, StartsWithTheBuiltInMicrophoneAndTheFnTooltip) {
  EXPECT_EQ(statusItem->item()->length(), platform::kVariableStatusItemLength);
  ASSERT_TRUE(button());
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press fn");
  EXPECT_EQ(button()->imagePosition(), platform::CellImagePosition::ImageOnly);
  ASSERT_TRUE(button()->image());
  // 16 x 32 scaled to 20 pt high, as a template, without touching the asset.
  EXPECT_EQ(button()->image()->size(), (Size{10, 20}));
  EXPECT_TRUE(button()->image()->isTemplate());
  // The registered asset keeps its own size and its template flag of false, so scaling leaves it
  // as it was.
  EXPECT_EQ(Image::named(kDeviceMicrophoneMenuBarImageName)->size(), (Size{16, 32}));
  EXPECT_FALSE(Image::named(kDeviceMicrophoneMenuBarImageName)->isTemplate());
  // With the built-in microphone the wash is hidden, yet it already sits inside the button and
  // does no image scaling.
  EXPECT_TRUE(statusItem->connectedWashView()->isHidden());
  EXPECT_EQ(statusItem->connectedWashView()->superview(), button());
  EXPECT_EQ(statusItem->connectedWashView()->imageScaling(), platform::ImageScaling::None);
  EXPECT_EQ(statusItem->item()->menu(), statusItem->statusMenu()->menu());
  // The click returns the menu's entry titles; the fifth is the start command.
  EXPECT_EQ(platform::sim::MenuTracking::clickStatusItem(*statusItem->item()).at(4), "Start Dictation");
}

TEST_F(StatusItemTest, SourceNameIsTrimmedAndBlankMeansTheBuiltInMicrophone) {
  // Leading and trailing spaces, newlines, tabs and an em space are all trimmed from the name.
  statusItem->setSource("  \n Desk Mic\u2003\t", MenuBarSourceKind::deviceMicrophone);
  EXPECT_EQ(statusItem->sourceName(), "Desk Mic");
  EXPECT_EQ(statusItem->statusMenu()->sourceName, "Desk Mic");
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Desk Mic \u00B7 Press fn");
  // A name that is only whitespace, a no-break space included, falls back to the built-in
  // microphone label.
  statusItem->setSource(" \n\t\u00A0 ", MenuBarSourceKind::deviceMicrophone);
  EXPECT_EQ(statusItem->sourceName(), "Built-in mic");
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press fn");
  // The third menu entry shows the active source and is disabled.
  EXPECT_EQ(platform::sim::MenuTracking::clickStatusItem(*statusItem->item()).at(2),
            "[Active Microphone | Built-in mic] (disabled)");
}

TEST_F(StatusItemTest, SameSourceAgainChangesNothing) {
  statusItem->setSource("Desk Mic", MenuBarSourceKind::deviceMicrophone);
  auto image = button()->image();
  // The menu is written only on a change: a value the owner wrote directly
  // stays.
  statusItem->statusMenu()->sourceName = "written elsewhere";
  // After trimming, the name and kind are the same, so the image object and the value written into
  // the menu both stay.
  statusItem->setSource(" Desk Mic\n", MenuBarSourceKind::deviceMicrophone);
  EXPECT_EQ(button()->image(), image);
  EXPECT_EQ(statusItem->statusMenu()->sourceName, "written elsewhere");
  // A change of kind alone gives a new image and writes both name and kind into the menu again.
  statusItem->setSource("Desk Mic", MenuBarSourceKind::earbuds);
  EXPECT_NE(button()->image(), image);
  EXPECT_EQ(statusItem->statusMenu()->sourceName, "Desk Mic");
  EXPECT_EQ(statusItem->statusMenu()->sourceKind, MenuBarSourceKind::earbuds);
}

TEST_F(StatusItemTest, EarbudsShowTheIconInAWashOverABlankButtonImage) {
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  ASSERT_TRUE(button()->image());
  // 30 x 40 at 20 pt high; the blank keeps that width and draws nothing.
  EXPECT_EQ(button()->image()->size(), (Size{15, 20}));
  EXPECT_TRUE(button()->image()->renderRecording()->operations().empty());
  const auto bounds = button()->bounds();
  EXPECT_EQ(bounds.size, (Size{23, 24}));
  auto wash = statusItem->connectedWashView();
  EXPECT_FALSE(wash->isHidden());
  // The wash covers the button's bounds exactly, starting at the origin.
  EXPECT_EQ(wash->frame(), platform::Rect::make(0, 0, 23, 24));
  ASSERT_TRUE(wash->image());
  EXPECT_EQ(wash->image()->size(), (Size{23, 24}));
  EXPECT_EQ(wash->image()->cacheMode(), platform::ImageCacheMode::Never);
  EXPECT_FALSE(wash->image()->isFlipped());
  // The wash draws the icon inside its glow.
  auto drawing = wash->image()->renderRecording();
  EXPECT_FALSE(drawing->operationsOfKind(platform::DrawOperation::Kind::Image).empty());
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Quillpods \u00B7 Press fn");

  // Back to a device microphone, the wash hides and the 10 x 20 template icon returns.
  statusItem->setSource("Quillpods", MenuBarSourceKind::deviceMicrophone);
  EXPECT_TRUE(wash->isHidden());
  EXPECT_EQ(button()->image()->size(), (Size{10, 20}));
  EXPECT_TRUE(button()->image()->isTemplate());

  // The same wash view shows again, and the button takes the 15 x 20 blank once more.
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  EXPECT_FALSE(wash->isHidden());
  EXPECT_EQ(button()->image()->size(), (Size{15, 20}));
}

TEST_F(StatusItemTest, WashIsAsTallAsTheMenuBarWhenThatIsTaller) {
  // A taller menu bar (a notched display) fills the button's window.
  platform::sim::ScreenWorld::shared().setStatusBarThickness(37);
  StatusBar::system().layout();
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  // The button takes the full 37 pt thickness, and the wash matches it at 23 x 37.
  EXPECT_EQ(button()->bounds().height(), 37);
  EXPECT_EQ(statusItem->connectedWashView()->frame(), platform::Rect::make(0, 0, 23, 37));

  // A button outside its window measures the menu bar by the status bar.
  statusItem->setSource("Quillpods", MenuBarSourceKind::deviceMicrophone);
  auto window = std::dynamic_pointer_cast<platform::Window>(button()->window());
  ASSERT_TRUE(window);
  // Clearing the content view takes the button out of its window's view tree.
  window->setContentView(nullptr);
  button()->setFrameSize(Size{23, 24});
  platform::sim::ScreenWorld::shared().setStatusBarThickness(30);
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  auto wash = statusItem->connectedWashView();
  EXPECT_EQ(wash->image()->size().height, 30);
  // The wash is 30 tall over a 24-tall button, so it is centred at y = (24 - 30) / 2 = -3.
  EXPECT_EQ(wash->frame(), platform::Rect::make(0, (24 - 30) * 0.5, 23, 30));
}

TEST_F(StatusItemTest, MissingOrFlatImageKeepsTheIcon) {
  auto before = button()->image();
  Image::resetRegistryForTesting();
  // With an empty registry there is no earbuds image: the button keeps its old image and the wash
  // stays hidden.
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  EXPECT_EQ(button()->image(), before);
  EXPECT_TRUE(statusItem->connectedWashView()->isHidden());
  // The source itself is taken.
  EXPECT_EQ(statusItem->sourceKind(), MenuBarSourceKind::earbuds);
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Quillpods \u00B7 Press fn");

  // A zero-height microphone image cannot be scaled to 20 pt, so the button again keeps its old
  // image.
  Image::registerNamed(kDeviceMicrophoneMenuBarImageName, Size{16, 0});
  statusItem->setSource("Quillpods", MenuBarSourceKind::deviceMicrophone);
  EXPECT_EQ(button()->image(), before);
}

TEST_F(StatusItemTest, HotkeyNameIsStoredAsGiven) {
  statusItem->setHotkeyName("⌥ Space");
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press ⌥ Space");
  // The name is put into the tooltip as given; an empty name leaves "Press " with its trailing
  // space.
  statusItem->setHotkeyName("");
  EXPECT_EQ(button()->toolTip(), "Orvane dictation \u00B7 Built-in mic \u00B7 Press ");
}

TEST_F(StatusItemTest, ReleaseTakesTheItemOutOfTheMenuBar) {
  auto item = statusItem->item();
  std::weak_ptr<HotkeyIndicatorStatusMenu> menu = statusItem->statusMenu();
  // Exactly one item is in the bar before release.
  ASSERT_EQ(StatusBar::system().items().size(), 1u);
  // Releasing the item takes it out of the bar, and its status menu is freed, which the expired
  // weak pointer shows.
  statusItem.reset();
  EXPECT_TRUE(StatusBar::system().items().empty());
  EXPECT_FALSE(item->isInStatusBar());
  EXPECT_EQ(menu.lock(), nullptr);
}

TEST(StatusItemWithoutButtonTest, EverythingButTheSourceIsSkipped) {
  platform::testing::Environment env;
  StatusBar::system().reset();
  // The bar gives no buttons, so the item has neither a button nor a menu.
  StatusBar::system().setGivesButtons(false);
  Image::resetRegistryForTesting();
  Image::registerNamed(kEarbudsMenuBarImageName, Size{30, 40});
  auto statusItem = HotkeyIndicatorStatusItem::make();
  EXPECT_EQ(statusItem->item()->button(), nullptr);
  EXPECT_EQ(statusItem->item()->menu(), nullptr);
  // Both setters return without error, and the source kind is still recorded.
  statusItem->setHotkeyName("fn");
  statusItem->setSource("Quillpods", MenuBarSourceKind::earbuds);
  EXPECT_EQ(statusItem->sourceKind(), MenuBarSourceKind::earbuds);
  // Without a button the earbuds take the plain road, which finds no button.
  EXPECT_TRUE(statusItem->connectedWashView()->isHidden());
  EXPECT_EQ(statusItem->connectedWashView()->image(), nullptr);
  // Without the fixture, the test releases the item and clears the bar and the registry itself.
  statusItem.reset();
  StatusBar::system().reset();
  Image::resetRegistryForTesting();
}

}  // namespace
}  // namespace earlink
