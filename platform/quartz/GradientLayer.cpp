/*
 * Connects the gradient fill to the layer's keyed value access. The four gradient keys are read
 * and written here, and every other key goes on to Layer. Model copies get the fill as well as the
 * base state.
 */
#include "platform/quartz/GradientLayer.h"

namespace platform {

std::shared_ptr<GradientLayer> GradientLayer::make() { return std::make_shared<GradientLayer>(); }

std::optional<AnimationValue> GradientLayer::ownValue(std::string_view key) const {
  if (key == "colors") return gradient_.colors;
  if (key == "locations") return gradient_.locations;
  if (key == "startPoint") return gradient_.startPoint;
  if (key == "endPoint") return gradient_.endPoint;
  return Layer::ownValue(key);
}

bool GradientLayer::setOwnValue(std::string_view key, const AnimationValue& value) {
  if (key == "colors") {
    // A value of the wrong type for the key is refused with false and is not converted.
    if (auto v = valueAs<std::vector<Color>>(value)) return gradient_.colors = *v, true;
    return false;
  }
  if (key == "locations") {
    if (auto v = valueAs<std::vector<CGFloat>>(value)) return gradient_.locations = *v, true;
    return false;
  }
  if (key == "startPoint" || key == "endPoint") {
    auto v = valueAs<Point>(value);
    if (!v) return false;
    (key == "startPoint" ? gradient_.startPoint : gradient_.endPoint) = *v;
    return true;
  }
  return Layer::setOwnValue(key, value);
}

std::shared_ptr<Layer> GradientLayer::makeModelCopy() const {
  auto copy = std::make_shared<GradientLayer>();
  copyModelInto(*copy);
  // The fill is private to this subclass, so it is copied here after the base model state.
  copy->gradient_ = gradient_;
  return copy;
}

}  // namespace platform
