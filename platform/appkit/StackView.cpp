/*
 * Lays arranged views left to right at their fitting sizes, separated by spacing_ and centred on
 * the bounds' vertical midline. A view counts only while it is visible and still a subview of this
 * stack, so fittingSize and layout agree on which views take room. Each change to the spacing or
 * to the arranged list marks the stack as needing layout.
 */
#include "platform/appkit/StackView.h"

#include <algorithm>

#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& StackView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSStackView",
      .superclass = View::runtimeClass(),
      .init = [] { return rt::Id(StackView::make()); },
  });
  return cls;
}

std::shared_ptr<StackView> StackView::make(const Rect& frame) {
  return std::make_shared<StackView>(runtimeClass(), frame);
}

StackView::StackView(std::shared_ptr<rt::Class> cls, const Rect& frame) : View(std::move(cls), frame) {}

void StackView::setSpacing(CGFloat spacing) {
  spacing_ = spacing;
  setNeedsLayout(true);
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  // Removing first keeps the list free of duplicates: adding a view already arranged moves it to
  // the end.
  removeArrangedSubview(view.get());
  arranged_.push_back(view);
  addSubview(view);
  setNeedsLayout(true);
}

void StackView::removeArrangedSubview(const View* view) {
  // Matches by address; removing a view not in the list leaves it unchanged but still requests
  // layout.
  arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(),
                                 [view](const std::shared_ptr<View>& v) { return v.get() == view; }),
                  arranged_.end());
  setNeedsLayout(true);
}

std::vector<std::shared_ptr<View>> StackView::visibleArranged() const {
  std::vector<std::shared_ptr<View>> out;
  for (const auto& v : arranged_) {
    // A view taken out with removeFromSuperview stays in arranged_ but is skipped here.
    if (!v->isHidden() && v->superview().get() == this) out.push_back(v);
  }
  return out;
}

namespace {
Size arrangedSize(const View& view) {
  const Size s = view.fittingSize();
  // Negative fitting sizes are clamped to zero so they never shrink the row.
  return Size{std::max<CGFloat>(s.width, 0), std::max<CGFloat>(s.height, 0)};
}
}  // namespace

Size StackView::fittingSize() const {
  const auto views = visibleArranged();
  Size size;
  for (const auto& v : views) {
    const Size s = arrangedSize(*v);
    size.width += s.width;
    size.height = std::max(size.height, s.height);
  }
  // Gaps go only between views: widths 10, 20 and 30 with spacing 8 give 60 + 16 = 76.
  if (views.size() > 1) size.width += spacing_ * static_cast<CGFloat>(views.size() - 1);
  return size;
}

void StackView::layout() {
  CGFloat x = 0;
  // Each view's y is the midline minus half its height, so a view taller than the bounds starts
  // below zero.
  const CGFloat midY = bounds().height() / 2;
  for (const auto& v : visibleArranged()) {
    const Size s = arrangedSize(*v);
    v->setFrame(Rect::make(x, midY - s.height / 2, s.width, s.height));
    // Spacing follows every view; the gap after the last one is never used.
    x += s.width + spacing_;
  }
}

}  // namespace platform
