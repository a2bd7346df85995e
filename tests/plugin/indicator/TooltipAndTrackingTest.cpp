/*
 * Tests the hotkey tooltip, the keycap views and the hover tracking view. setHotkey rebuilds a
 * horizontal row of word labels and keycaps from a modifier list and an optional key label, sizes
 * the capsule around the row and returns that size. When no usable chord is given, the row falls
 * back to the whole message as a single label. Keycaps measure and draw their own rounded box,
 * text and optional symbol image, and the tracking view keeps a single tracking area and reports
 * entering and leaving through onHoverChanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/TextField.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/hotkey/HotkeyChord.h"
#include "plugin/indicator/HotkeyIndicatorKeycapView.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Rect;

class TooltipTest : public ::testing::Test {
 protected:
  // With the registry reset, the globe symbol is absent unless a test registers it, which decides
  // whether the fn keycap carries an image.
  TooltipTest() { platform::Image::resetRegistryForTesting(); }
  ~TooltipTest() override { platform::Image::resetRegistryForTesting(); }

  // The row as a reader sees it: words as themselves, keycaps in brackets.
  static std::vector<std::string> rowText(const HotkeyIndicatorTooltipView& tooltip) {
    std::vector<std::string> out;
    for (const auto& view : tooltip.row()->arrangedSubviews()) {
      if (auto word = std::dynamic_pointer_cast<platform::TextField>(view)) {
        out.push_back(word->stringValue());
      } else if (auto cap = std::dynamic_pointer_cast<HotkeyIndicatorKeycapView>(view)) {
        // Keycaps that carry a symbol get a prefix, so the cases can tell them from text-only
        // keycaps.
        out.push_back("[" + std::string(cap->symbol() ? "globe " : "") + cap->text().string() + "]");
      }
    }
    return out;
  }
  static CGFloat expectedWidth(const HotkeyIndicatorTooltipView& tooltip) {
    CGFloat width = 0;
    for (const auto& view : tooltip.row()->arrangedSubviews()) width += view->fittingSize().width;
    // Five points of spacing sit between each adjacent pair; the total is rounded up and gets 11
    // points of padding on each side.
    width += 5 * CGFloat(tooltip.row()->arrangedSubviews().size() - 1);
    return std::ceil(width) + 22;
  }

  platform::testing::Environment env;
};

struct ChordCase {
  std::string name;
  // A missing list always gives the plain message; an empty list gives a row only when a key label
  // is also present.
  std::optional<std::vector<HotkeyModifier>> modifiers;
  std::optional<std::string> keyLabel;
  std::vector<std::string> row;
};

class TooltipRowTest : public TooltipTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(TooltipRowTest, ShowsTheShortcutAsWordsAndKeycaps) {
  platform::Image::registerSystemSymbol("globe", platform::Size{11, 11});
  auto tooltip = HotkeyIndicatorTooltipView::make(Rect::make(30, 40, 0, 0));
  const auto size = tooltip->setHotkey("Press fn to dictate", GetParam().modifiers, GetParam().keyLabel);
  EXPECT_EQ(rowText(*tooltip), GetParam().row);
  // The height is fixed at 28, with the 20-point row inset 4 at top and bottom.
  EXPECT_EQ(size.height, 28);
  EXPECT_EQ(size.width, expectedWidth(*tooltip));
  // The returned size also becomes the frame size, and the origin is kept.
  EXPECT_EQ(tooltip->frame(), Rect::make(30, 40, size.width, 28));
  EXPECT_EQ(tooltip->row()->frame(), Rect::make(11, 4, size.width - 22, 20));
  EXPECT_EQ(tooltip->displayedText(), "Press fn to dictate");
}

// Each case names the row it expects: a left or right side adds a word before that modifier's
// keycap, an any side adds none, and a key label becomes its own keycap after the modifiers.
INSTANTIATE_TEST_SUITE_P(
    Chords, TooltipRowTest,
    ::testing::Values(
        ChordCase{"FnOnly", std::vector<HotkeyModifier>{{HotkeyModifierKind::function, HotkeyModifierSide::any}},
                  std::nullopt, {"Press", "[globe fn]", "to dictate"}},
        ChordCase{"LeftOptionSpace",
                  std::vector<HotkeyModifier>{{HotkeyModifierKind::option, HotkeyModifierSide::left}},
                  std::string(keyLabel(49)), {"Press", "left", "[\xE2\x8C\xA5]", "[space]", "to dictate"}},
        ChordCase{"RightCommandAnyShift",
                  std::vector<HotkeyModifier>{{HotkeyModifierKind::shift, HotkeyModifierSide::any},
                                              {HotkeyModifierKind::command, HotkeyModifierSide::right}},
                  std::nullopt, {"Press", "[\xE2\x87\xA7]", "right", "[\xE2\x8C\x98]", "to dictate"}},
        ChordCase{"ControlAny", std::vector<HotkeyModifier>{{HotkeyModifierKind::control, HotkeyModifierSide::any}},
                  std::nullopt, {"Press", "[\xE2\x8C\x83]", "to dictate"}},
        ChordCase{"KeyAlone", std::vector<HotkeyModifier>{}, std::string("F5"), {"Press", "[F5]", "to dictate"}},
        ChordCase{"NoChord", std::nullopt, std::nullopt, {"Press fn to dictate"}},
        ChordCase{"EmptyChord", std::vector<HotkeyModifier>{}, std::nullopt, {"Press fn to dictate"}},
        ChordCase{"KeyWithoutModifierList", std::nullopt, std::string("F5"), {"Press fn to dictate"}}),
    [](const ::testing::TestParamInfo<ChordCase>& info) { return info.param.name; });

TEST_F(TooltipTest, RebuildingReplacesTheRowAndAMissingGlobeLeavesTextOnly) {
  auto tooltip = HotkeyIndicatorTooltipView::make();
  tooltip->setHotkey("Press fn to dictate", std::vector<HotkeyModifier>{{HotkeyModifierKind::function,
                                                                         HotkeyModifierSide::any}},
                     std::nullopt);
  // Without a registered globe symbol the fn keycap is text only.
  EXPECT_EQ(rowText(*tooltip), (std::vector<std::string>{"Press", "[fn]", "to dictate"}));
  auto firstWord = tooltip->row()->arrangedSubviews().front();
  // Rebuilding takes the old views out of the row completely, not just out of its arrangement.
  tooltip->setHotkey("Press fn to dictate", std::nullopt, std::nullopt);
  EXPECT_EQ(tooltip->row()->arrangedSubviews().size(), 1u);
  EXPECT_EQ(tooltip->row()->subviews().size(), 1u);
  EXPECT_EQ(firstWord->superview(), nullptr);
}

TEST_F(TooltipTest, CapsuleLayersAndWordStyle) {
  auto tooltip = HotkeyIndicatorTooltipView::make();
  const auto size = tooltip->setHotkey("Press fn to dictate", std::nullopt, std::nullopt);
  // Half the 28-point height.
  EXPECT_EQ(tooltip->darkOverlay()->cornerRadius(), 14);
  EXPECT_EQ(tooltip->darkOverlay()->backgroundColor(), indicator_style::kShade016);
  EXPECT_EQ(tooltip->glassMask()->path(), platform::Path::roundedRect(Rect::make(0, 0, size.width, 28), 14, 14));
  EXPECT_EQ(tooltip->borderMask()->path(),
            platform::Path::roundedRect(Rect::make(0.4, 0.4, size.width - 0.8, 27.2), 13.6, 13.6));
  EXPECT_EQ(tooltip->maskRadius(), 14);
  // 2 × 14 + 1 = 29.
  EXPECT_EQ(tooltip->maskImage()->size(), (platform::Size{29, 29}));
  EXPECT_EQ(tooltip->borderGradient()->colors(), indicator_style::glassBorderColors(2));
  EXPECT_EQ(tooltip->layer()->sublayers().at(0), tooltip->darkOverlay());
  EXPECT_EQ(tooltip->layer()->sublayers().at(1), tooltip->borderGradient());
  auto word = std::dynamic_pointer_cast<platform::TextField>(tooltip->row()->arrangedSubviews().at(0));
  ASSERT_TRUE(word);
  EXPECT_EQ(word->font(), platform::Font::systemFont(12, platform::FontWeight::Medium));
  EXPECT_EQ(word->textColor(), platform::Color::white(1, 0.94));
  // With the single-word fallback row, the width is that word plus 22 points of padding.
  EXPECT_EQ(size.width, std::ceil(word->intrinsicContentSize().width) + 22);
}

TEST_F(TooltipTest, KeycapSizesAndDrawing) {
  auto option = HotkeyIndicatorKeycapView::forModifier(HotkeyModifierKind::option);
  EXPECT_LE(option->text().size().width, 10);
  // The text is at most 10 wide, so text + 12 comes to no more than 22 and the keycap takes its
  // 22-point minimum.
  EXPECT_EQ(option->intrinsicContentSize(), (platform::Size{22, 20}));
  auto space = HotkeyIndicatorKeycapView::make(HotkeyIndicatorKeycapView::keycapText("space"), nullptr);
  const CGFloat textWidth = platform::Font::systemFont(11, platform::FontWeight::Medium).widthOf("space");
  // The width is the text rounded up plus 6 points on each side; the height is always 20.
  EXPECT_EQ(space->intrinsicContentSize().width, std::ceil(textWidth) + 12);
  space->setFrame(Rect::make(0, 0, space->intrinsicContentSize().width, 20));
  space->displayIfNeeded();
  const auto& ops = space->lastDrawing()->operations();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, platform::DrawOperation::Kind::FillPath);
  // The fill path is inset by half a point to make room for the 1-point border, with radius 5.
  EXPECT_EQ(ops[0].path, platform::Path::roundedRect(Rect::make(0.5, 0.5, space->frame().width() - 1, 19), 5, 5));
  EXPECT_EQ(ops[0].color, HotkeyIndicatorKeycapView::kFill);
  EXPECT_EQ(ops[1].color, HotkeyIndicatorKeycapView::kBorder);
  EXPECT_EQ(ops[1].lineWidth, 1);
  EXPECT_EQ(ops[2].text, "space");
  // The text is centred both ways using a 13.2-point line height: y = (20 − 13.2) / 2 = 3.4.
  EXPECT_EQ(ops[2].start, (platform::Point{(space->frame().width() - std::ceil(textWidth)) * 0.5, (20 - 13.2) * 0.5}));

  platform::Image::registerSystemSymbol("globe", platform::Size{11, 11});
  auto fn = HotkeyIndicatorKeycapView::forModifier(HotkeyModifierKind::function);
  ASSERT_TRUE(fn->symbol());
  // The globe symbol is set at 10 points and tinted with the keycap text colour.
  EXPECT_EQ(fn->symbol()->symbolConfiguration()->pointSize, 10);
  EXPECT_EQ(fn->symbol()->symbolConfiguration()->paletteColors,
            (std::vector<platform::Color>{HotkeyIndicatorKeycapView::kTextColor}));
  // Content is the text plus the 11-point symbol plus a 3-point gap.
  const CGFloat content = std::ceil(fn->text().size().width) + 11 + 3;
  EXPECT_EQ(fn->intrinsicContentSize().width, content + 12);
  fn->setFrame(Rect::make(0, 0, content + 12, 20));
  fn->displayIfNeeded();
  const auto images = fn->lastDrawing()->operationsOfKind(platform::DrawOperation::Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  // The symbol sits at the 6-point left padding, centred vertically at (20 − 11) / 2 = 4.5; the
  // text starts after it at 6 + 11 + 3 = 20.
  EXPECT_EQ(images[0].rect, Rect::make(6, 4.5, 11, 11));
  EXPECT_EQ(fn->lastDrawing()->operationsOfKind(platform::DrawOperation::Kind::Text).at(0).start.x, 6 + 11 + 3);
}

TEST_F(TooltipTest, TrackingViewReplacesItsAreaAndReportsHover) {
  auto root = platform::View::make(Rect::make(0, 0, 200, 100));
  auto tracking = HotkeyIndicatorTrackingView::make(Rect::make(10, 10, 73, 30));
  std::vector<bool> hovers;
  tracking->onHoverChanged = [&hovers](bool hovered) { hovers.push_back(hovered); };
  root->addSubview(tracking);
  tracking->updateTrackingAreas();
  // Calling it twice still leaves one area, because each update removes the previous area before
  // adding a new one.
  tracking->updateTrackingAreas();
  ASSERT_EQ(tracking->trackingAreas().size(), 1u);
  EXPECT_EQ(tracking->trackingAreas()[0], tracking->trackingAreaReference());
  EXPECT_EQ(tracking->trackingAreaReference()->options(), 641u);
  EXPECT_EQ(tracking->trackingAreaReference()->owner(), tracking);
  tracking->setFrameSize(platform::Size{125, 34});  // a resize replaces it too
  EXPECT_EQ(tracking->trackingAreas().size(), 1u);
  root->pointerMovedTo(platform::Point{20, 20});
  root->pointerMovedTo(platform::Point{190, 90});
  // Moving inside and then outside reports true and then false, once each.
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  tracking->onHoverChanged = nullptr;
  root->pointerMovedTo(platform::Point{20, 20});  // no handler: nothing happens
  EXPECT_EQ(platform::runtime::className(*tracking), "HotkeyIndicatorTrackingView");
}

}  // namespace
}  // namespace earlink
