/*
 * Tests exercise the notice card view. configure takes a message, an optional detail, an optional
 * action title and a flag for the dismiss control, then resizes the card around them while keeping
 * its origin. startRing and pauseRing drive a countdown ring drawn around the dismiss control. The
 * fixture resets installed fonts and the named-image registry so font fallback and icon lookups
 * start empty in every test. Expected geometry is derived from the same font measurements the card
 * uses, so the tests check the layout arithmetic rather than fixed text widths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "platform/appkit/Font.h"
#include "platform/foundation/Clock.h"
#include "platform/quartz/Transaction.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Font;
namespace FontWeight = platform::FontWeight;
using platform::Rect;

class NoticeViewTest : public ::testing::Test {
 protected:
  // Resetting in both the constructor and the destructor keeps a font installed by one test, as
  // the action-title test does, from reaching the next.
  NoticeViewTest() {
    platform::Font::resetInstalledForTesting();
    platform::Image::resetRegistryForTesting();
  }
  ~NoticeViewTest() override {
    platform::Font::resetInstalledForTesting();
    platform::Image::resetRegistryForTesting();
  }
  // Uses the same 13 pt semibold system font that StylingAndLayerOrder checks on the message
  // label, so expected widths follow the test font metrics.
  static CGFloat messageWidth(const std::string& text) {
    return Font::systemFont(13, FontWeight::Semibold).widthOf(text);
  }
  // The environment owns the clock that fastForwardBy advances, which the ring timing checks rely
  // on.
  platform::testing::Environment env;
};

TEST_F(NoticeViewTest, OneLineMessageIsCentredInASnugCard) {
  auto card = HotkeyIndicatorNoticeView::make();
  card->setFrame(Rect::make(40, 60, 0, 0));
  card->configure("Unable to Start Recording", std::nullopt, std::nullopt, false);
  // Content width is the measured message rounded up but never below 40; the card adds 18 points
  // of padding on each side, hence 36 + content.
  const CGFloat content = std::max<CGFloat>(40, std::ceil(messageWidth("Unable to Start Recording")));
  // Height 42 is one 16-point text line plus 13 above and 13 below.
  EXPECT_EQ(card->frame(), Rect::make(40, 60, 36 + content, 42));  // the origin is kept
  EXPECT_EQ(card->messageLabel()->frame(), Rect::make(18, 13, content, 16));
  EXPECT_TRUE(card->detailLabel()->isHidden());
  EXPECT_TRUE(card->actionLabel()->isHidden());
  EXPECT_TRUE(card->actionButtonBackground()->isHidden());
  EXPECT_TRUE(card->dismissRing()->isHidden());
  EXPECT_EQ(card->dismissControlFrame(), Rect{});
  // The radius is half the 42-point height, so the ends are fully round.
  EXPECT_EQ(card->cornerRadius(), 21);
  EXPECT_EQ(card->darkOverlay()->cornerRadius(), 21);
  // Mask side is 2 × 21 + 1 = 43, the same rule roundedMaskImage follows in SharedStyleTest.
  EXPECT_EQ(card->maskImage()->size(), (platform::Size{43, 43}));
  EXPECT_EQ(card->borderMask()->lineWidth(), 0.9);
  // The border path is inset by half its 0.9 line width (0.45) on every side so the stroke stays
  // inside the bounds, and its radius shrinks by the same 0.45 to 20.55.
  EXPECT_EQ(card->borderMask()->path(),
            platform::Path::roundedRect(Rect::make(0.45, 0.45, 36 + content - 0.9, 41.1), 20.55, 20.55));
  // A very short message still gets the minimum width.
  card->configure("OK", std::nullopt, std::nullopt, false);
  // "OK" measures under 40, so the minimum applies: 36 + 40 = 76.
  EXPECT_EQ(card->frame().size.width, 36 + 40);
}

TEST_F(NoticeViewTest, DismissControlReservesFiftyPointsAndAFiftyPointHeight) {
  auto card = HotkeyIndicatorNoticeView::make();
  card->configure("Copied", std::nullopt, std::nullopt, true);
  const CGFloat content = std::max<CGFloat>(40, std::ceil(messageWidth("Copied")));
  // With the dismiss control the right padding grows from 18 to 50, so width is 50 + 18 + content,
  // and the height becomes 50.
  const CGFloat width = 50 + 18 + content;
  EXPECT_EQ(card->frame().size, (platform::Size{width, 50}));
  // The 26-point control sits 12 from the right and from the bottom: x = width − 12 − 26 = width −
  // 38.
  EXPECT_EQ(card->dismissControlFrame(), Rect::make(width - 38, 12, 26, 26));
  EXPECT_EQ(card->dismissBackground()->frame(), card->dismissControlFrame());
  EXPECT_EQ(card->dismissBackground()->cornerRadius(), 13);
  // The 14-point icon is centred in the 26-point control, offset (26 − 14) / 2 = 6: x = width − 38
  // + 6, y = 12 + 6 = 18.
  EXPECT_EQ(card->dismissIcon()->frame(), Rect::make(width - 32, 18, 14, 14));
  EXPECT_EQ(card->dismissRing()->frame(), card->bounds());
  const auto& arc = card->dismissRing()->path().elements().at(0);
  EXPECT_EQ(arc.kind, platform::PathElement::Kind::Arc);
  // The arc is centred on the control: (width − 38 + 13, 12 + 13) = (width − 25, 25).
  EXPECT_EQ(arc.point, (platform::Point{width - 25, 25}));
  EXPECT_EQ(arc.radius, 12.25);
  EXPECT_EQ(arc.startAngle, std::numbers::pi / 2);
  // From π/2 to −3π/2 clockwise is one full turn, so strokeStart running from 0 to 1 uses up the
  // whole circle.
  EXPECT_EQ(arc.endAngle, -3 * std::numbers::pi / 2);
  EXPECT_TRUE(arc.clockwise);
  // A single line is centred in the 50-point height: (50 − 16) / 2 = 17.
  EXPECT_EQ(card->messageLabel()->frame().origin.y, (50 - 16) * 0.5);
}

TEST_F(NoticeViewTest, LongMessagesWrapWithinTheMaximumWidth) {
  auto card = HotkeyIndicatorNoticeView::make();
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "microphone permission ";
  longText += "needed";
  card->configure(longText, std::nullopt, std::nullopt, false);
  // 308 is the 344 default maximum minus 36 of padding, the widest the message can wrap to.
  const auto lines = card->messageLabel()->linesForWidth(308);
  ASSERT_GT(lines.size(), 3u);
  // Each wrapped line counts as 15.6 points and the total is rounded up, e.g. 5 lines give
  // ceil(78) = 78; the card adds 13 above and below.
  const CGFloat m = std::ceil(15.6 * lines.size());
  EXPECT_EQ(card->frame().size.height, m + 26);
  EXPECT_LE(card->frame().size.width, 344);
  EXPECT_EQ(card->messageLabel()->frame().size.height, m);

  // A narrower maximum makes a taller card.
  card->setMaximumWidth(200);
  card->configure(longText, std::nullopt, std::nullopt, true);
  EXPECT_LE(card->frame().size.width, 200);
  EXPECT_GT(card->frame().size.height, m + 26);
}

TEST_F(NoticeViewTest, ActionTitleIsUpperCaseInACapsuleAtTheBottom) {
  auto card = HotkeyIndicatorNoticeView::make();
  card->configure("Hi", std::nullopt, std::string("open settings"), false);
  const auto title = card->actionLabel()->attributedStringValue();
  // The action title is shown upper-cased.
  EXPECT_EQ(title.string(), "OPEN SETTINGS");
  const auto& attributes = title.runs().at(0).attributes;
  EXPECT_EQ(attributes.kern, 1.4);
  // The named font is not installed in this test, so the title falls back to the 12 pt medium
  // system font.
  EXPECT_EQ(attributes.font, Font::systemFont(12, FontWeight::Medium));  // "Nitti-Medium" is not installed
  EXPECT_EQ(attributes.foregroundColor, platform::Color::white(1, 0.95));
  EXPECT_EQ(attributes.paragraphAlignment, platform::TextAlignment::Center);
  // At least 160 wide: the card is at least 196.
  const CGFloat width = 36 + std::max<CGFloat>(std::ceil(title.size().width) + 32, 160);
  EXPECT_EQ(card->frame().size.width, width);
  EXPECT_GE(width, 196);
  // 16 for the message line, 44 for the action area and 26 for the top and bottom padding.
  const CGFloat height = 16 + 44 + 26;
  EXPECT_EQ(card->frame().size.height, height);
  // The 32-point capsule sits on the 13-point bottom padding and spans the content width.
  EXPECT_EQ(card->actionButtonBackground()->frame(), Rect::make(18, 13, width - 36, 32));
  // The 15-point title is centred in the capsule: the centre is at 13 + 16 = 29, less half of 15.
  EXPECT_EQ(card->actionLabel()->frame(), Rect::make(18, 29 - 7.5, width - 36, 15));
  // The text block starts 13 pt below the top edge.
  EXPECT_EQ(card->messageLabel()->frame(), Rect::make(18, height - 13 - 16, width - 36, 16));
  EXPECT_FALSE(card->actionLabel()->isHidden());

  platform::Font::installForTesting("Nitti-Medium", FontWeight::Medium);
  card->configure("Hi", std::nullopt, std::string("straße"), false);
  // Upper-casing follows full Unicode case mapping, so the sharp s becomes two letters.
  EXPECT_EQ(card->actionLabel()->attributedStringValue().string(), "STRASSE");
  // Once that font is installed it replaces the system fallback.
  EXPECT_EQ(card->actionLabel()->attributedStringValue().runs().at(0).attributes.font->name, "Nitti-Medium");
}

TEST_F(NoticeViewTest, DetailSitsBelowTheMessageAndEmptyPartsCountAsAbsent) {
  auto card = HotkeyIndicatorNoticeView::make();
  card->configure("Earbuds connected", std::string("Quillpods are now the microphone"), std::nullopt, false);
  const CGFloat detailWidth = Font::systemFont(12).widthOf("Quillpods are now the microphone");
  // The detail is measured in the 12 pt system font; content is the wider of the two lines,
  // rounded up.
  const CGFloat content = std::ceil(std::max(messageWidth("Earbuds connected"), detailWidth));
  // Two 16-point lines with a 6-point gap between them.
  const CGFloat block = 16 + 6 + 16;
  EXPECT_EQ(card->frame().size, (platform::Size{36 + content, block + 26}));
  EXPECT_EQ(card->detailLabel()->frame(), Rect::make(18, 13, content, 16));
  // With y growing upward the detail at 13 is the lower line, and the message sits above it at 13
  // + 16 + 6 = 35.
  EXPECT_EQ(card->messageLabel()->frame(), Rect::make(18, 13 + 16 + 6, content, 16));
  EXPECT_FALSE(card->detailLabel()->isHidden());
  EXPECT_EQ(card->detailLabel()->textColor(), indicator_style::kLightText);

  // Empty strings count as absent, so the card drops back to the one-line height of 42.
  card->configure("Earbuds connected", std::string(), std::string(), false);
  EXPECT_TRUE(card->detailLabel()->isHidden());
  EXPECT_TRUE(card->actionLabel()->isHidden());
  EXPECT_EQ(card->frame().size.height, 42);
}

TEST_F(NoticeViewTest, RingRunsDownFromWhatIsLeftAndPausesWhereItIs) {
  auto card = HotkeyIndicatorNoticeView::make();
  card->configure("Copied", std::nullopt, std::nullopt, true);
  const double now = platform::uptime();
  // A 4 s total with 2 s left means half has already run, so the animation starts at strokeStart
  // 0.5 and takes 2 s to reach 1.
  card->startRing(4, now + 2);  // half the time left
  const auto& ring = card->dismissRing();
  auto run = ring->animationForKey("message-timeout");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->keyPath, "strokeStart");
  EXPECT_EQ(platform::valueAs<CGFloat>(*run->fromValue), 0.5);
  EXPECT_EQ(platform::valueAs<CGFloat>(*run->toValue), 1);
  EXPECT_EQ(run->duration, 2);
  // The model value is set to the end value at the start, so the ring stays fully used up once the
  // animation is removed.
  EXPECT_EQ(ring->strokeStart(), 1);
  env.fastForwardBy(1);
  // After 1 of the 2 seconds, halfway from 0.5 to 1 gives 0.75.
  EXPECT_NEAR(ring->presentation<CGFloat>("strokeStart"), 0.75, 1e-9);
  // Pausing copies the presented value into the model and removes the animation, so the ring holds
  // where it stopped.
  card->pauseRing();
  EXPECT_TRUE(ring->animationKeys().empty());
  EXPECT_NEAR(ring->strokeStart(), 0.75, 1e-9);
  env.fastForwardBy(5);
  EXPECT_NEAR(ring->presentation<CGFloat>("strokeStart"), 0.75, 1e-9);

  // Restarting continues toward the deadline; at the deadline it is gone.
  card->startRing(4, platform::uptime() + 1);
  env.fastForwardBy(1);
  EXPECT_TRUE(ring->animationKeys().empty());
  EXPECT_EQ(ring->presentation<CGFloat>("strokeStart"), 1);

  // No duration, or a deadline already past: consumed at once.
  card->startRing(0, platform::uptime() + 3);
  EXPECT_EQ(ring->strokeStart(), 1);
  env.fastForwardBy(1.5);
  EXPECT_EQ(ring->presentation<CGFloat>("strokeStart"), 1);
  card->startRing(4, platform::uptime() - 1);
  EXPECT_TRUE(ring->animationKeys().empty());
}

TEST_F(NoticeViewTest, RingDoesNothingWithoutTheDismissControl) {
  auto card = HotkeyIndicatorNoticeView::make();
  // With the dismiss flag false, startRing and pauseRing leave the ring at strokeStart 0.
  card->configure("Copied", std::nullopt, std::nullopt, false);
  card->startRing(4, platform::uptime() + 2);
  EXPECT_TRUE(card->dismissRing()->animationKeys().empty());
  EXPECT_EQ(card->dismissRing()->strokeStart(), 0);
  card->pauseRing();
  EXPECT_EQ(card->dismissRing()->strokeStart(), 0);
}

TEST_F(NoticeViewTest, StylingAndLayerOrder) {
  platform::Image::registerNamed("CancelX", platform::Size{14, 14});
  auto card = HotkeyIndicatorNoticeView::make();
  // Sublayer order is drawing order: overlay at the back, then the border, then the dismiss
  // background under its ring, then the action capsule.
  const auto& layers = card->stateContentView()->layer()->sublayers();
  ASSERT_GE(layers.size(), 5u);
  EXPECT_EQ(layers[0], card->darkOverlay());
  EXPECT_EQ(layers[1], card->borderGradient());
  EXPECT_EQ(layers[2], card->dismissBackground());
  EXPECT_EQ(layers[3], card->dismissRing());
  EXPECT_EQ(layers[4], card->actionButtonBackground());
  EXPECT_EQ(card->darkOverlay()->backgroundColor(), indicator_style::kShade018);
  EXPECT_EQ(card->borderGradient()->colors(), indicator_style::glassBorderColors(2));
  EXPECT_EQ(card->dismissRing()->lineCap(), platform::LineCap::Round);
  EXPECT_EQ(card->actionButtonBackground()->borderWidth(), 0.75);
  EXPECT_EQ(card->messageLabel()->font(), Font::systemFont(13, FontWeight::Semibold));
  EXPECT_TRUE(card->messageLabel()->wraps());
  EXPECT_FALSE(card->messageLabel()->isSelectable());
  EXPECT_TRUE(card->dismissIcon()->image()->isTemplate());
  // 344 is the default maximum card width that the wrapping test relies on.
  EXPECT_EQ(card->maximumWidth(), 344);
}

}  // namespace
}  // namespace earlink
