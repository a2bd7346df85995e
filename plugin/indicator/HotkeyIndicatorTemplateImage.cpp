/*
 * Loads a named image and shows it as a tinted template in an image view, answering whether the
 * image exists.
 */
#include "plugin/indicator/HotkeyIndicatorTemplateImage.h"

namespace earlink {

bool setTemplateImage(platform::ImageView& view, const std::string& name) {
  auto image = platform::Image::named(name);
  if (!image) return false;
  image->setTemplate(true);
  view.setImage(image);
  view.setContentTintColor(platform::Color::white(1, 0.92));
  view.setImageScaling(platform::ImageScaling::ProportionallyDown);
  return true;
}

}  // namespace earlink
