#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

namespace platform {

enum class ImageScaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

// Shows one image; a template image takes the content tint colour.
class ImageView : public View {
 public:
  // The runtime class "NSImageView", a subclass of "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<ImageView> make(const Rect& frame = {});
  ImageView(std::shared_ptr<runtime::Class> cls, const Rect& frame);

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::optional<Color>& contentTintColor() const { return tint_; }
  void setContentTintColor(std::optional<Color> tint);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling scaling) { scaling_ = scaling; }

  // The image's size, or none without an image.
  Size intrinsicContentSize() const override;
  // The image, scaled down to fit and centred when it is larger than the
  // bounds (proportionally-down scaling).
  void drawRect(const Rect& dirtyRect) override;

 private:
  std::shared_ptr<Image> image_;
  std::optional<Color> tint_;
  ImageScaling scaling_ = ImageScaling::ProportionallyDown;
};

}  // namespace platform
