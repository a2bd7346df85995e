/*
 * Shows one image centred in the view's bounds and is registered as the runtime class
 * "NSImageView" under the view class. Setting the image or the tint marks the view for redisplay.
 * The intrinsic size is the image's own, or no metric on either axis without an image. Drawing
 * picks a size by the scaling mode and hands the image a centred rect.
 */
#include "platform/appkit/ImageView.h"

#include <algorithm>

#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& ImageView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSImageView",
      .superclass = View::runtimeClass(),
      .init = [] { return rt::Id(ImageView::make()); },
  });
  return cls;
}

std::shared_ptr<ImageView> ImageView::make(const Rect& frame) {
  return std::make_shared<ImageView>(runtimeClass(), frame);
}

ImageView::ImageView(std::shared_ptr<rt::Class> cls, const Rect& frame) : View(std::move(cls), frame) {}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay(true);
}

void ImageView::setContentTintColor(std::optional<Color> tint) {
  tint_ = tint;
  setNeedsDisplay(true);
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
  return image_->size();
}

void ImageView::drawRect(const Rect&) {
  if (!image_) return;
  const Rect b = bounds();
  Size s = image_->size();
  // Stretches to the bounds, so the aspect ratio is lost.
  if (scaling_ == ImageScaling::AxesIndependently) {
    s = b.size;
  } else if (s.width > 0 && s.height > 0 &&
             (scaling_ == ImageScaling::ProportionallyUpOrDown || s.width > b.width() || s.height > b.height())) {
    // With any other mode the image shrinks only when it overflows, and a zero-sized image is
    // never scaled; for example, 40×20 in 20×20 bounds scales by 0.5 to 20×10.
    const CGFloat scale = std::min(b.width() / s.width, b.height() / s.height);
    s = Size{s.width * scale, s.height * scale};
  }
  // Centred on the bounds' midpoints: 20×10 in bounds (0, 0, 20, 20) is drawn at (0, 5, 20, 10).
  image_->drawInRect(Rect::make(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height));
}

}  // namespace platform
