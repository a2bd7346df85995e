/*
 * Checks the text and image helpers: font widths from fixed per-character metrics, attributed
 * strings that measure kern and lazily built attachments, label wrapping and fitting, stack-view
 * row layout, image and symbol registries, images drawn on demand by a handler, the runtime
 * classes of the widgets, and how appearance picks label colours. The fixture clears the image
 * registry and the installed fonts before and after each test, so one test's registrations never
 * leak into the next. Widths are exact because the metrics are fixed numbers, so doubles can be
 * compared with EXPECT_DOUBLE_EQ.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/StackView.h"
#include "platform/appkit/SystemColors.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/runtime/Runtime.h"

namespace platform {
namespace {

namespace rt = platform::runtime;

// Both the constructor and the destructor reset the shared registries, so each test starts empty
// even if an earlier test failed halfway.
class TextAndImageTest : public ::testing::Test {
 protected:
  TextAndImageTest() {
    Image::resetRegistryForTesting();
    Font::resetInstalledForTesting();
  }
  ~TextAndImageTest() override {
    Image::resetRegistryForTesting();
    Font::resetInstalledForTesting();
  }
};

TEST_F(TextAndImageTest, FontMetricIsDeterministic) {
  const Font font = Font::systemFont(10);
  // At size 10, "ab" measures 10, so each of these characters is 5 wide; the later tests build on
  // this.
  EXPECT_DOUBLE_EQ(font.widthOf("ab"), 10.0);
  // The width is the sum of each character's own advance: 'A' 6.5, space 2.8 and 'i' 3.0.
  EXPECT_DOUBLE_EQ(font.widthOf("A i"), 6.5 + 2.8 + 3.0);
  // Kern is added after every character, including the last: 10 + 2 × 1.5 = 13.
  EXPECT_DOUBLE_EQ(font.widthOf("ab", 1.5), 13.0);
  EXPECT_DOUBLE_EQ(font.widthOf("\xE2\x8C\xA5"), 8.0);  // one symbol outside ASCII
  // Bold widens the same text by 4 percent: 10 × 1.04 = 10.4.
  EXPECT_DOUBLE_EQ(Font::systemFont(10, FontWeight::Bold).widthOf("ab"), 10.4);
  // Line height is 1.2 times the point size, so 13 gives 15.6; the descender is a quarter of the
  // size below the baseline, so 12 gives -3.
  EXPECT_DOUBLE_EQ(Font::systemFont(13).lineHeight(), 15.6);
  EXPECT_DOUBLE_EQ(Font::systemFont(12).descender(), -3);
  // A named font only resolves after it is installed, and it then keeps the weight it was
  // installed with.
  EXPECT_EQ(Font::named("Nitti-Medium", 12), std::nullopt);
  Font::installForTesting("Nitti-Medium", FontWeight::Medium);
  EXPECT_EQ(Font::named("Nitti-Medium", 12), (Font{"Nitti-Medium", 12, FontWeight::Medium}));
  // A UTF-8 string with a multi-byte character must survive decoding and re-encoding unchanged.
  EXPECT_EQ(encodeUtf8(decodeUtf8("fn \xE2\x8C\x83")), "fn \xE2\x8C\x83");
}

TEST_F(TextAndImageTest, AttributedStringMeasuresKernAndAttachmentsMadeOnDemand) {
  AttributedString title("OK", TextAttributes{.font = Font::systemFont(10), .kern = 1.4});
  // "OK" is 6.5 + 6.5 = 13, plus 1.4 kern after each of the two characters, which gives 15.8; the
  // height is the 12-point line height of a 10-point font.
  EXPECT_DOUBLE_EQ(title.size().width, 6.5 * 2 + 2.8);
  EXPECT_DOUBLE_EQ(title.size().height, 12);
  int made = 0;
  auto attachment = std::make_shared<TextAttachment>();
  // The counter shows when the attachment's image is built: not on append, only when the string is
  // measured.
  attachment->makeImage = [&made] {
    ++made;
    return Image::withSize(Size{9, 18});
  };
  title.append(AttributedString::withAttachment(attachment));
  EXPECT_EQ(made, 0);
  // The attachment adds its image's 9 width to the 15.8 of the text, and its 18 height is taller
  // than the 12 line.
  EXPECT_DOUBLE_EQ(title.size().width, 15.8 + 9);
  EXPECT_DOUBLE_EQ(title.size().height, 18);
  title.size();
  // After three calls to size() the image was built only once, so the first build is cached.
  EXPECT_EQ(made, 1);
}

TEST_F(TextAndImageTest, WrappingLabelBreaksAtSpacesToFitItsWidth) {
  auto label = TextField::wrappingLabelWithString("aaaa bbbb cccc");
  label->setFont(Font::systemFont(10));  // each word 20 wide, a space 2.8
  EXPECT_EQ(label->linesForWidth(1000), (std::vector<std::string>{"aaaa bbbb cccc"}));
  // "aaaa bbbb" is 20 + 2.8 + 20 = 42.8, which fits in 43; adding " cccc" would reach 65.6, so the
  // break comes at the second space.
  EXPECT_EQ(label->linesForWidth(43), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  // A width narrower than any word still breaks only at spaces, so each word gets its own line and
  // may overflow.
  EXPECT_EQ(label->linesForWidth(5), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  EXPECT_EQ(label->sizeThatFits(Size{43, 1e9}), (Size{42.8, 24}));
  EXPECT_EQ(label->sizeThatFits(Size{5, 1e9}), (Size{20, 36}));
  auto single = TextField::labelWithString("aaaa bbbb");
  single->setFont(Font::systemFont(10));
  // A non-wrapping label ignores the offered width and stays on one 42.8-wide line.
  EXPECT_EQ(single->sizeThatFits(Size{5, 100}), (Size{42.8, 12}));
  EXPECT_EQ(single->intrinsicContentSize(), (Size{42.8, 12}));
  // An empty label fits in zero width.
  EXPECT_EQ(TextField::labelWithString("")->sizeThatFits(Size{100, 100}).width, 0);
}

TEST_F(TextAndImageTest, StackViewLaysOutArrangedViewsInARow) {
  auto row = StackView::make();
  row->setSpacing(5);
  auto a = TextField::labelWithString("ab");
  a->setFont(Font::systemFont(10));
  auto b = ImageView::make();
  b->setImage(Image::withSize(Size{22, 20}));
  row->addArrangedSubview(a);
  row->addArrangedSubview(b);
  // The row is as wide as its items plus the spacing between them, 10 + 5 + 22, and as tall as its
  // tallest item, the 20-high image.
  EXPECT_EQ(row->fittingSize(), (Size{10 + 5 + 22, 20}));
  row->setFrame(Rect::make(0, 0, 100, 20));
  row->layoutSubtreeIfNeeded();
  // The 12-high label is centred in the 20-high row, at y (20 − 12) / 2 = 4; the image starts
  // after the label and the spacing, at x 15.
  EXPECT_EQ(a->frame(), Rect::make(0, 4, 10, 12));
  EXPECT_EQ(b->frame(), Rect::make(15, 0, 22, 20));
  // Removing an arranged view only drops it from the arrangement; it stays a subview.
  row->removeArrangedSubview(a.get());
  EXPECT_EQ(row->arrangedSubviews().size(), 1u);
  EXPECT_EQ(a->superview(), row);  // still a subview until taken out
}

TEST_F(TextAndImageTest, NamedImagesAndSymbolsMayBeAbsent) {
  // Looking up an unregistered name returns null instead of failing; after registration, repeated
  // lookups return the same shared image.
  EXPECT_EQ(Image::named("CancelX"), nullptr);
  Image::registerNamed("CancelX", Size{14, 14});
  auto image = Image::named("CancelX");
  ASSERT_TRUE(image);
  EXPECT_EQ(Image::named("CancelX"), image);
  EXPECT_EQ(image->size(), (Size{14, 14}));

  const SymbolConfiguration config{10, FontWeight::Medium, {Color::sRGB(116 / 255.0, 115 / 255.0, 114 / 255.0, 1)}};
  // A symbol lookup also returns null until the symbol is registered.
  EXPECT_EQ(Image::systemSymbol("globe", config), nullptr);
  Image::registerSystemSymbol("globe", Size{11, 11});
  auto globe = Image::systemSymbol("globe", SymbolConfiguration{20, FontWeight::Medium, {}});
  ASSERT_TRUE(globe);
  // The symbol registered at 11 by 11 comes back as 22 by 22 when requested at point size 20, and
  // it keeps the configuration it was asked for.
  EXPECT_EQ(globe->size(), (Size{22, 22}));
  EXPECT_EQ(globe->symbolConfiguration()->pointSize, 20);
}

TEST_F(TextAndImageTest, DrawingHandlerImagesDrawOnDemandIntoTheCurrentContext) {
  int runs = 0;
  // The handler runs only when something actually draws the image. Each run draws into whatever
  // context is current at that moment.
  auto image = Image::make(Size{29, 29}, false, [&runs](const Rect& r) {
    ++runs;
    GraphicsContext::current()->fillPath(Path::roundedRect(r, 14, 14));
    return true;
  });
  image->setCapInsets(EdgeInsets{14, 14, 14, 14});
  image->setResizingMode(ImageResizingMode::Tile);
  EXPECT_EQ(runs, 0);
  // With no current graphics context, drawInRect returns without calling the handler.
  image->drawInRect(Rect::make(0, 0, 10, 10));  // no current context: nothing
  EXPECT_EQ(runs, 0);
  // Rendering a recording gives the handler a current context and the image's full 29 by 29 rect,
  // so it runs once and its rounded-rect path is recorded.
  auto recording = image->renderRecording();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(recording->operations().at(0).path, Path::roundedRect(Rect::make(0, 0, 29, 29), 14, 14));

  auto view = ImageView::make(Rect::make(0, 0, 14, 14));
  view->setImage(Image::withSize(Size{28, 14}, "Stop"));
  view->displayIfNeeded();
  const auto drawn = view->lastDrawing()->operationsOfKind(DrawOperation::Kind::Image);
  ASSERT_EQ(drawn.size(), 1u);
  // A 28 by 14 image in a 14 by 14 view is scaled by 0.5 to 14 by 7 and centred vertically at (14
  // − 7) / 2 = 3.5.
  EXPECT_EQ(drawn[0].rect, Rect::make(0, 3.5, 14, 7));  // scaled down, centred
  EXPECT_EQ(drawn[0].text, "Stop");
}

TEST_F(TextAndImageTest, WidgetClassesAreRuntimeSubclassesOfNSView) {
  // The loop calls every runtimeClass() on each pass, so each named class is registered before it
  // is looked up. Each lookup must then find a subclass of the view's runtime class.
  for (const char* name : {"NSImageView", "NSTextField", "NSStackView", "NSVisualEffectView"}) {
    // Each registers on first use.
    ImageView::runtimeClass();
    TextField::runtimeClass();
    StackView::runtimeClass();
    VisualEffectView::runtimeClass();
    auto cls = rt::classNamed(name);
    ASSERT_TRUE(cls) << name;
    EXPECT_TRUE(rt::isSubclassOf(*cls, *View::runtimeClass())) << name;
  }
  auto glass = VisualEffectView::make();
  // A new effect view starts with the HUD-window material; the blending mode's raw value is
  // checked to pin down its numbering.
  EXPECT_EQ(glass->material(), VisualEffectMaterial::HUDWindow);
  glass->setBlendingMode(VisualEffectBlendingMode::WithinWindow);
  EXPECT_EQ(static_cast<long>(glass->blendingMode()), 1);
}

TEST_F(TextAndImageTest, AppearanceBestMatch) {
  const std::vector<std::string> names{kAppearanceNameDarkAqua, kAppearanceNameAqua};
  // A vibrant appearance matches the plain appearance with the same lightness: vibrant dark
  // matches dark, and vibrant light matches the light one. If nothing in the list shares the
  // lightness, the result is nullopt.
  EXPECT_EQ(Appearance::named(kAppearanceNameDarkAqua).bestMatchFromAppearancesWithNames(names),
            kAppearanceNameDarkAqua);
  EXPECT_EQ(Appearance::named(kAppearanceNameVibrantDark).bestMatchFromAppearancesWithNames(names),
            kAppearanceNameDarkAqua);
  EXPECT_EQ(Appearance::named(kAppearanceNameVibrantLight).bestMatchFromAppearancesWithNames(names),
            kAppearanceNameAqua);
  EXPECT_EQ(Appearance::named(kAppearanceNameAqua).bestMatchFromAppearancesWithNames({kAppearanceNameDarkAqua}),
            std::nullopt);
  // With no scope open, the drawing appearance is the system one, and label colours use its black
  // values.
  EXPECT_EQ(Appearance::currentDrawing(), Appearance::system());
  // Label colours follow the drawing appearance.
  EXPECT_EQ(system_colors::labelColor(), Color::black(0.85));
  {
    // The scope sets the drawing appearance until the end of the block. Inside it, label colours
    // switch to their dark-appearance values, and outside it they switch back.
    Appearance::DrawingScope dark(Appearance::named(kAppearanceNameDarkAqua));
    EXPECT_EQ(system_colors::labelColor(), Color::white(1, 0.85));
    EXPECT_EQ(system_colors::secondaryLabelColor().alpha, 0.55);
  }
  EXPECT_EQ(system_colors::tertiaryLabelColor(), Color::black(0.25));
}

}  // namespace
}  // namespace platform
