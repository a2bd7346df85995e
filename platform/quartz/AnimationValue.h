#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/Path.h"
#include "platform/quartz/Transform.h"

namespace platform {

// The value of one animatable layer property, as an animation carries it.
using AnimationValue =
    std::variant<CGFloat, Point, Size, Rect, Transform3D, Color, Path, std::vector<Color>, std::vector<CGFloat>>;

// The value a fraction `f` of the way from `from` to `to`. Numbers,
// geometry, colours in one space and lists of equal length blend
// component-wise (a transform too, which is exact for the scales and
// translations layers animate); anything else, paths included, switches to
// `to` at the end.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, CGFloat f);

// Reads a value of type T, or nothing for another type.
template <class T>
std::optional<T> valueAs(const AnimationValue& value) {
  if (const T* v = std::get_if<T>(&value)) return *v;
  return std::nullopt;
}

}  // namespace platform
