/*
 * Declares a layer filled with a gradient of colours along a line between two points in the unit
 * square. Each setter passes the property key, the stored field and the new value to change. The
 * protected overrides let Layer read and write the same fields by key, so animations and model
 * copies reach the fill by name.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/quartz/Layer.h"

namespace platform {

// A layer filled with a linear gradient between two points in the unit
// square. Animatable: "colors", "locations", "startPoint", "endPoint".
class GradientLayer : public Layer {
 public:
  static std::shared_ptr<GradientLayer> make();

  const std::vector<Color>& colors() const { return gradient_.colors; }
  void setColors(const std::vector<Color>& colors) { change("colors", gradient_.colors, colors); }
  // Empty: spread evenly.
  const std::vector<CGFloat>& locations() const { return gradient_.locations; }
  void setLocations(const std::vector<CGFloat>& locations) { change("locations", gradient_.locations, locations); }
  const Point& startPoint() const { return gradient_.startPoint; }
  void setStartPoint(const Point& p) { change("startPoint", gradient_.startPoint, p); }
  const Point& endPoint() const { return gradient_.endPoint; }
  void setEndPoint(const Point& p) { change("endPoint", gradient_.endPoint, p); }

 protected:
  std::optional<AnimationValue> ownValue(std::string_view key) const override;
  bool setOwnValue(std::string_view key, const AnimationValue& value) override;
  std::shared_ptr<Layer> makeModelCopy() const override;

 private:
  struct Fill {
    std::vector<Color> colors;
    std::vector<CGFloat> locations;
    // By default the line runs from (0.5, 0) to (0.5, 1), with no colours and no locations.
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
  };
  Fill gradient_;
};

}  // namespace platform
