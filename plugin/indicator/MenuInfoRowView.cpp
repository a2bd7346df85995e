/*
 * Builds a fixed-height menu row from a secondary-coloured label and a right-aligned attributed
 * value, each field sized to its own content. make computes the natural width from both margins,
 * the gap and the two fields and sets it as the initial frame; the width-sizable mask lets the
 * menu widen the row. Every frame-size change reruns layout, which pins the label to the left
 * margin and the value to the right margin, each centred vertically.
 */
#include "plugin/indicator/MenuInfoRowView.h"

#include "platform/appkit/Font.h"
#include "platform/appkit/SystemColors.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;

const std::shared_ptr<rt::Class>& MenuInfoRowView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "MenuInfoRowView",
      .superclass = platform::View::runtimeClass(),
      // Made only with a label and a value.
      .init = {},
  });
  return cls;
}

MenuInfoRowView::MenuInfoRowView(Key)
    : View(runtimeClass(), platform::Rect{}),
      labelField_(platform::TextField::labelWithString("")),
      valueField_(platform::TextField::labelWithString("")) {}

std::shared_ptr<MenuInfoRowView> MenuInfoRowView::make(const std::string& label,
                                                       const platform::AttributedString& value) {
  auto row = std::make_shared<MenuInfoRowView>(Key());
  row->setAutoresizingMask(platform::kViewWidthSizable);

  row->labelField_->setStringValue(label);
  row->labelField_->setFont(platform::Font::menuFont(0));
  row->labelField_->setTextColor(platform::system_colors::secondaryLabelColor());
  row->valueField_->setAttributedStringValue(value);
  row->valueField_->setAlignment(platform::TextAlignment::Right);
  // Each field takes its intrinsic size once here; layout only moves the fields and never resizes
  // them.
  row->labelField_->setFrameSize(row->labelField_->intrinsicContentSize());
  row->valueField_->setFrameSize(row->valueField_->intrinsicContentSize());

  // For a 40 pt label and a 60 pt value: 22 + 40 + 24 + 60 + 22 = 168 pt.
  const CGFloat width = kSideMargin + row->labelField_->frame().width() + kGap + row->valueField_->frame().width() +
                        kSideMargin;
  row->setFrame(platform::Rect::make(0, 0, width, kHeight));
  row->addSubview(row->labelField_);
  row->addSubview(row->valueField_);
  // Places the fields now that they are added; later frame changes reach layout through
  // frameSizeDidChange.
  row->layout();
  return row;
}

void MenuInfoRowView::frameSizeDidChange(const platform::Size&) { layout(); }

void MenuInfoRowView::layout() {
  const CGFloat height = frame().height();
  const platform::Size labelSize = labelField_->frame().size;
  const platform::Size valueSize = valueField_->frame().size;
  labelField_->setFrameOrigin(platform::Point{kSideMargin, (height - labelSize.height) * 0.5});
  // The value is measured from the right edge, so when the row widens the extra space opens
  // between label and value.
  valueField_->setFrameOrigin(
      platform::Point{frame().width() - kSideMargin - valueSize.width, (height - valueSize.height) * 0.5});
}

}  // namespace earlink
