/*
 * Records drawing calls as a list of DrawOperation values instead of producing pixels. Each call
 * builds its record through operation(), which stamps the current fill colour and blend mode, then
 * adds its own fields and appends the record to operations_. saveGState and restoreGState push and
 * pop copies of the graphics state, and transparency layers are only counted. A per-thread stack
 * of contexts, pushed and popped by CurrentScope, answers current().
 */
#include "platform/quartz/GraphicsContext.h"

#include <algorithm>

namespace platform {

namespace {
std::vector<GraphicsContext*>& currentContexts() {
  // One stack per thread; nested CurrentScope objects push in order, so back() is the innermost
  // context.
  thread_local std::vector<GraphicsContext*> stack;
  return stack;
}
}  // namespace

GraphicsContext* GraphicsContext::current() {
  auto& stack = currentContexts();
  return stack.empty() ? nullptr : stack.back();
}

GraphicsContext::CurrentScope::CurrentScope(GraphicsContext* context) { currentContexts().push_back(context); }

// Pops whatever is on top, so scopes on one thread must end in the reverse order of their
// creation, as block-scoped locals do.
GraphicsContext::CurrentScope::~CurrentScope() { currentContexts().pop_back(); }

std::vector<DrawOperation> GraphicsContext::operationsOfKind(DrawOperation::Kind kind) const {
  std::vector<DrawOperation> out;
  std::copy_if(operations_.begin(), operations_.end(), std::back_inserter(out),
               [kind](const DrawOperation& op) { return op.kind == kind; });
  return out;
}

DrawOperation GraphicsContext::operation(DrawOperation::Kind kind) const {
  DrawOperation op;
  op.kind = kind;
  // Every record carries the fill colour; strokePath replaces it with the stroke colour.
  op.blendMode = state_.blend;
  op.color = state_.fill;
  return op;
}

void GraphicsContext::saveGState() {
  saved_.push_back(state_);
  // state_ is left unchanged by the push, so the SaveState record shows the state being saved.
  operations_.push_back(operation(DrawOperation::Kind::SaveState));
}

void GraphicsContext::restoreGState() {
  // An unmatched restore records nothing and keeps saveDepth() at zero.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
  // Recorded after the restore, so the RestoreState record carries the restored colour and blend
  // mode.
  operations_.push_back(operation(DrawOperation::Kind::RestoreState));
}

void GraphicsContext::beginTransparencyLayer() {
  ++transparencyLayers_;
  operations_.push_back(operation(DrawOperation::Kind::BeginTransparencyLayer));
}

void GraphicsContext::endTransparencyLayer() {
  // An unmatched end records nothing, so the depth never goes negative.
  if (transparencyLayers_ == 0) return;
  --transparencyLayers_;
  operations_.push_back(operation(DrawOperation::Kind::EndTransparencyLayer));
}

void GraphicsContext::fillRect(const Rect& rect) {
  auto op = operation(DrawOperation::Kind::FillRect);
  op.rect = rect;
  operations_.push_back(std::move(op));
}

void GraphicsContext::fillPath(const Path& path) {
  auto op = operation(DrawOperation::Kind::FillPath);
  op.path = path;
  operations_.push_back(std::move(op));
}

void GraphicsContext::strokePath(const Path& path) {
  auto op = operation(DrawOperation::Kind::StrokePath);
  op.color = state_.stroke;
  op.lineWidth = state_.lineWidth;
  op.path = path;
  operations_.push_back(std::move(op));
}

void GraphicsContext::drawLinearGradient(const std::shared_ptr<const Gradient>& gradient, Point start, Point end,
                                         unsigned options) {
  // A null gradient records no operation.
  if (!gradient) return;
  auto op = operation(DrawOperation::Kind::LinearGradient);
  op.gradient = gradient;
  op.start = start;
  op.end = end;
  op.options = options;
  operations_.push_back(std::move(op));
}

void GraphicsContext::drawRadialGradient(const std::shared_ptr<const Gradient>& gradient, Point startCenter,
                                         CGFloat startRadius, Point endCenter, CGFloat endRadius, unsigned options) {
  if (!gradient) return;
  auto op = operation(DrawOperation::Kind::RadialGradient);
  op.gradient = gradient;
  op.start = startCenter;
  op.startRadius = startRadius;
  op.end = endCenter;
  op.endRadius = endRadius;
  op.options = options;
  operations_.push_back(std::move(op));
}

void GraphicsContext::drawImage(const void* image, std::string description, const Rect& rect) {
  auto op = operation(DrawOperation::Kind::Image);
  // Kept only as a pointer for identity; this code never reads through it.
  op.object = image;
  op.text = std::move(description);
  op.rect = rect;
  operations_.push_back(std::move(op));
}

void GraphicsContext::drawText(std::string text, Point origin, const Rect& rect) {
  auto op = operation(DrawOperation::Kind::Text);
  op.text = std::move(text);
  op.start = origin;
  op.rect = rect;
  operations_.push_back(std::move(op));
}

}  // namespace platform
