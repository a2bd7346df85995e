#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/Gradient.h"
#include "platform/quartz/Path.h"

namespace platform {

enum class BlendMode {
  Normal,
  DestinationIn,  // keeps the destination only where the source covers it
  SourceAtop,     // paints the source only over the destination's opaque parts
};

// One recorded drawing call, with the state in effect when it was made.
struct DrawOperation {
  enum class Kind {
    SaveState,
    RestoreState,
    BeginTransparencyLayer,
    EndTransparencyLayer,
    FillRect,
    FillPath,
    StrokePath,
    LinearGradient,
    RadialGradient,
    Image,
    Text,
  };
  Kind kind = Kind::FillRect;
  BlendMode blendMode = BlendMode::Normal;
  Color color;            // fill or stroke colour
  CGFloat lineWidth = 0;  // StrokePath
  Rect rect;              // FillRect, Image, Text
  Path path;              // FillPath, StrokePath
  std::shared_ptr<const Gradient> gradient;
  Point start;            // gradients: start point or start centre; Text: origin
  Point end;              // gradients: end point or end centre
  CGFloat startRadius = 0;
  CGFloat endRadius = 0;
  unsigned options = 0;   // GradientDrawingOptions
  std::string text;       // Text: the string; Image: a description of the image
  const void* object = nullptr;  // Image: the image drawn, for identity
};

// A graphics context that records what is drawn instead of making pixels,
// so tests can read the operations. There is a per-thread current context
// (none outside a drawing pass); drawing helpers that need one and find none
// draw nothing.
class GraphicsContext {
 public:
  explicit GraphicsContext(const Rect& bounds = {}) : bounds_(bounds) {}
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // The innermost context made current on this thread, or null.
  static GraphicsContext* current();

  // Makes a context current for a scope.
  class CurrentScope {
   public:
    explicit CurrentScope(GraphicsContext* context);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
  };

  const Rect& bounds() const { return bounds_; }
  const std::vector<DrawOperation>& operations() const { return operations_; }
  // The operations of one kind, in order.
  std::vector<DrawOperation> operationsOfKind(DrawOperation::Kind kind) const;

  void saveGState();
  // Restores the colours, line width and blend mode of the matching save; an
  // unmatched restore changes nothing.
  void restoreGState();
  void beginTransparencyLayer();
  void endTransparencyLayer();

  void setFillColor(const Color& color) { state_.fill = color; }
  void setStrokeColor(const Color& color) { state_.stroke = color; }
  void setLineWidth(CGFloat width) { state_.lineWidth = width; }
  void setBlendMode(BlendMode mode) { state_.blend = mode; }
  BlendMode blendMode() const { return state_.blend; }

  void fillRect(const Rect& rect);
  void fillPath(const Path& path);
  void strokePath(const Path& path);
  void drawLinearGradient(const std::shared_ptr<const Gradient>& gradient, Point start, Point end, unsigned options);
  void drawRadialGradient(const std::shared_ptr<const Gradient>& gradient, Point startCenter, CGFloat startRadius,
                          Point endCenter, CGFloat endRadius, unsigned options);
  void drawImage(const void* image, std::string description, const Rect& rect);
  void drawText(std::string text, Point origin, const Rect& rect);

  // Depth of open saves and transparency layers, for balance checks.
  int saveDepth() const { return static_cast<int>(saved_.size()); }
  int transparencyLayerDepth() const { return transparencyLayers_; }

 private:
  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    CGFloat lineWidth = 1;
    BlendMode blend = BlendMode::Normal;
  };
  DrawOperation operation(DrawOperation::Kind kind) const;

  Rect bounds_;
  State state_;
  std::vector<State> saved_;
  int transparencyLayers_ = 0;
  std::vector<DrawOperation> operations_;
};

}  // namespace platform
