/*
 * Declares a layer that keeps a path and its fill and stroke settings in one Shape value. Every
 * setter except setLineCap passes its key name, the field and the new value to Layer's change. The
 * keys "path", "fillColor", "strokeColor", "lineWidth", "strokeStart" and "strokeEnd" match the
 * ones that ownValue and setOwnValue handle. lineCap is assigned directly and has no key in that
 * value access.
 */
#pragma once

#include <memory>
#include <optional>

#include "platform/quartz/Layer.h"
#include "platform/quartz/Path.h"

namespace platform {

enum class LineCap { Butt, Round, Square };

// A layer that fills and strokes a path. Animatable: "path", "fillColor",
// "strokeColor", "lineWidth", "strokeStart", "strokeEnd".
class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> make();

  const Path& path() const { return shape_.path; }
  void setPath(const Path& path) { change("path", shape_.path, path); }
  // Black by default; none fills nothing.
  const std::optional<Color>& fillColor() const { return shape_.fillColor; }
  void setFillColor(std::optional<Color> color) { change("fillColor", shape_.fillColor, color); }
  // None by default.
  const std::optional<Color>& strokeColor() const { return shape_.strokeColor; }
  void setStrokeColor(std::optional<Color> color) { change("strokeColor", shape_.strokeColor, color); }
  CGFloat lineWidth() const { return shape_.lineWidth; }
  void setLineWidth(CGFloat width) { change("lineWidth", shape_.lineWidth, width); }
  LineCap lineCap() const { return shape_.lineCap; }
  // This is written directly instead of through change, so a new cap goes under no key name.
  void setLineCap(LineCap cap) { shape_.lineCap = cap; }
  CGFloat strokeStart() const { return shape_.strokeStart; }
  void setStrokeStart(CGFloat start) { change("strokeStart", shape_.strokeStart, start); }
  CGFloat strokeEnd() const { return shape_.strokeEnd; }
  void setStrokeEnd(CGFloat end) { change("strokeEnd", shape_.strokeEnd, end); }

 protected:
  std::optional<AnimationValue> ownValue(std::string_view key) const override;
  bool setOwnValue(std::string_view key, const AnimationValue& value) override;
  std::shared_ptr<Layer> makeModelCopy() const override;

 private:
  // All shape state is kept in one struct so that makeModelCopy can copy it with a single
  // assignment.
  struct Shape {
    Path path;
    std::optional<Color> fillColor = Color::black();
    std::optional<Color> strokeColor;
    CGFloat lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    // The defaults of 0 and 1 cover the whole path. The setters do not clamp either value.
    CGFloat strokeStart = 0;
    CGFloat strokeEnd = 1;
  };
  Shape shape_;
};

}  // namespace platform
