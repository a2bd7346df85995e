#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"

namespace platform {

class GraphicsContext;

enum class ImageResizingMode { Tile = 0, Stretch = 1 };
// Whether the platform may keep a drawn image's pixels: Never redraws it on
// every display, so a drawing handler follows appearance changes.
enum class ImageCacheMode { Default = 0, Always = 1, BySize = 2, Never = 3 };

// How a system symbol is drawn.
struct SymbolConfiguration {
  CGFloat pointSize = 0;
  CGFloat weight = 0;  // a FontWeight value
  std::vector<Color> paletteColors;
  bool operator==(const SymbolConfiguration&) const = default;
};

// An image: a size and how it is drawn. Named images are the host bundle's
// resources and system symbols the platform's; either may be missing, and
// the simulation registers those that exist. Drawing records an image
// operation into the current graphics context; an image made with a drawing
// handler also runs the handler there, in the image's own coordinates.
class Image {
 public:
  using DrawingHandler = std::function<bool(const Rect& destination)>;

  static std::shared_ptr<Image> make(Size size, bool flipped, DrawingHandler handler);
  // A plain image of a size (what a resource file gives).
  static std::shared_ptr<Image> withSize(Size size, std::string name = {});
  // A new image with this one's size, flags and drawing; changing the copy
  // leaves this one as it is.
  std::shared_ptr<Image> copy() const;
  // The registered image of that name (the same object every time), or null.
  static std::shared_ptr<Image> named(const std::string& name);
  // A new image of the registered symbol with the configuration applied, or
  // null when the system has no such symbol. Its size is the symbol's at
  // the configured point size.
  static std::shared_ptr<Image> systemSymbol(const std::string& name, const SymbolConfiguration& configuration);

  // Simulation: the host bundle's images and the platform's symbols (a
  // symbol's size is given for a point size of 10 and scales with it).
  static void registerNamed(const std::string& name, Size size);
  static void registerSystemSymbol(const std::string& name, Size sizeAtTenPoints);
  static void resetRegistryForTesting();

  const std::string& name() const { return name_; }
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  bool isFlipped() const { return flipped_; }
  bool isTemplate() const { return template_; }
  void setTemplate(bool isTemplate) { template_ = isTemplate; }
  const EdgeInsets& capInsets() const { return capInsets_; }
  void setCapInsets(const EdgeInsets& insets) { capInsets_ = insets; }
  ImageResizingMode resizingMode() const { return resizingMode_; }
  void setResizingMode(ImageResizingMode mode) { resizingMode_ = mode; }
  const std::optional<SymbolConfiguration>& symbolConfiguration() const { return symbol_; }
  ImageCacheMode cacheMode() const { return cacheMode_; }
  void setCacheMode(ImageCacheMode mode) { cacheMode_ = mode; }
  bool hasDrawingHandler() const { return static_cast<bool>(handler_); }

  // Into the current context; without one nothing is drawn.
  void drawInRect(const Rect& rect) const;
  // Runs the drawing handler into a fresh recording context of the image's
  // size and answers it (an empty recording for an image without handler).
  std::shared_ptr<GraphicsContext> renderRecording() const;

  class Key {
    Key() = default;
    friend class Image;
  };
  Image(Key, std::string name, Size size, bool flipped, DrawingHandler handler);

 private:
  std::string name_;
  Size size_;
  bool flipped_ = false;
  bool template_ = false;
  EdgeInsets capInsets_;
  ImageResizingMode resizingMode_ = ImageResizingMode::Stretch;
  ImageCacheMode cacheMode_ = ImageCacheMode::Default;
  std::optional<SymbolConfiguration> symbol_;
  DrawingHandler handler_;
};

}  // namespace platform
