#pragma once

#include <memory>
#include <vector>

#include "platform/quartz/Color.h"

namespace platform {

enum GradientDrawingOptions : unsigned {
  kGradientDrawsBeforeStartLocation = 1u << 0,
  kGradientDrawsAfterEndLocation = 1u << 1,
};

// Colours at locations, in one colour space, made once and drawn many times.
class Gradient {
 public:
  // Nothing when there are no colours, or locations are given and their
  // count differs from the colours', or creation has been made to fail.
  // Without locations the colours are spread evenly from 0 to 1.
  static std::shared_ptr<const Gradient> make(ColorSpace space, std::vector<Color> colors,
                                              std::vector<CGFloat> locations);

  ColorSpace space() const { return space_; }
  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<CGFloat>& locations() const { return locations_; }

  // Simulation: makes every later creation fail (as when the platform runs
  // out of resources) until cleared.
  static void setCreationFailsForTesting(bool fails);

  class Key {
    Key() = default;
    friend class Gradient;
  };
  Gradient(Key, ColorSpace space, std::vector<Color> colors, std::vector<CGFloat> locations)
      : space_(space), colors_(std::move(colors)), locations_(std::move(locations)) {}

 private:
  const ColorSpace space_;
  const std::vector<Color> colors_;
  const std::vector<CGFloat> locations_;
};

}  // namespace platform
