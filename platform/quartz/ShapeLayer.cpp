/*
 * Implements the key-based property access of ShapeLayer. ownValue reads a shape property by its
 * key name. setOwnValue writes one only after the value has the right type. Both pass any other
 * key to Layer. makeModelCopy copies the base layer's model and then the whole shape state.
 */
#include "platform/quartz/ShapeLayer.h"

namespace platform {

std::shared_ptr<ShapeLayer> ShapeLayer::make() { return std::make_shared<ShapeLayer>(); }

std::optional<AnimationValue> ShapeLayer::ownValue(std::string_view key) const {
  if (key == "path") return shape_.path;
  // An absent colour reads as clear, so it has a value that can be animated. Writing that value
  // back stores an engaged clear colour, not none.
  if (key == "fillColor") return shape_.fillColor.value_or(Color::clear());
  if (key == "strokeColor") return shape_.strokeColor.value_or(Color::clear());
  if (key == "lineWidth") return shape_.lineWidth;
  if (key == "strokeStart") return shape_.strokeStart;
  if (key == "strokeEnd") return shape_.strokeEnd;
  return Layer::ownValue(key);
}

bool ShapeLayer::setOwnValue(std::string_view key, const AnimationValue& value) {
  if (key == "path") {
    // A value of the wrong type returns false and leaves the path unchanged. The same holds for
    // the colour and number keys below.
    if (auto v = valueAs<Path>(value)) return shape_.path = *v, true;
    return false;
  }
  if (key == "fillColor" || key == "strokeColor") {
    auto v = valueAs<Color>(value);
    if (!v) return false;
    (key == "fillColor" ? shape_.fillColor : shape_.strokeColor) = *v;
    return true;
  }
  if (key == "lineWidth" || key == "strokeStart" || key == "strokeEnd") {
    auto v = valueAs<CGFloat>(value);
    if (!v) return false;
    (key == "lineWidth" ? shape_.lineWidth : key == "strokeStart" ? shape_.strokeStart : shape_.strokeEnd) = *v;
    return true;
  }
  return Layer::setOwnValue(key, value);
}

// The copy first gets the base layer's model through copyModelInto, then all shape properties at
// once by assigning shape_.
std::shared_ptr<Layer> ShapeLayer::makeModelCopy() const {
  auto copy = std::make_shared<ShapeLayer>();
  copyModelInto(*copy);
  copy->shape_ = shape_;
  return copy;
}

}  // namespace platform
