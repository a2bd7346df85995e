#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/View.h"

namespace platform {

// A horizontal row of arranged views at their intrinsic sizes, with fixed
// spacing, centred vertically.
class StackView : public View {
 public:
  // The runtime class "NSStackView", a subclass of "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<StackView> make(const Rect& frame = {});
  StackView(std::shared_ptr<runtime::Class> cls, const Rect& frame);

  CGFloat spacing() const { return spacing_; }
  void setSpacing(CGFloat spacing);
  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Also adds it as a subview.
  void addArrangedSubview(const std::shared_ptr<View>& view);
  // Leaves it a subview, as the platform does; removeFromSuperview takes it
  // out of the tree.
  void removeArrangedSubview(const View* view);

  // The row's width (arranged views' widths and the gaps between them) and
  // its height (the tallest arranged view); hidden views take no room.
  Size fittingSize() const override;
  Size intrinsicContentSize() const override { return fittingSize(); }
  void layout() override;

 private:
  std::vector<std::shared_ptr<View>> visibleArranged() const;
  CGFloat spacing_ = 8;
  std::vector<std::shared_ptr<View>> arranged_;
};

}  // namespace platform
