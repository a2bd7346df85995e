/*
 * Implements images and a process-wide, mutex-guarded registry of named images and symbol sizes
 * that the simulation fills. A named lookup hands out the one stored object per name, while
 * systemSymbol builds a new image on each call, scaled from its ten-point size. Drawing records an
 * image operation into the current context and then runs the handler; renderRecording instead runs
 * only the handler, into a new context made current for that run.
 */
#include "platform/appkit/Image.h"

#include <map>
#include <mutex>

#include "platform/quartz/GraphicsContext.h"

namespace platform {

namespace {

struct ImageRegistry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Image>> named;
  std::map<std::string, Size> symbols;
};

ImageRegistry& imageRegistry() {
  static ImageRegistry shared;
  return shared;
}

}  // namespace

Image::Image(Key, std::string name, Size size, bool flipped, DrawingHandler handler)
    : name_(std::move(name)), size_(size), flipped_(flipped), handler_(std::move(handler)) {}

std::shared_ptr<Image> Image::make(Size size, bool flipped, DrawingHandler handler) {
  // Key can be built only inside Image, so make_shared reaches the public constructor while other
  // code cannot.
  return std::make_shared<Image>(Key(), std::string(), size, flipped, std::move(handler));
}

std::shared_ptr<Image> Image::copy() const {
  auto image = std::make_shared<Image>(Key(), name_, size_, flipped_, handler_);
  image->template_ = template_;
  image->capInsets_ = capInsets_;
  image->resizingMode_ = resizingMode_;
  image->cacheMode_ = cacheMode_;
  image->symbol_ = symbol_;
  return image;
}

std::shared_ptr<Image> Image::withSize(Size size, std::string name) {
  // Plain images are unflipped and have no handler.
  return std::make_shared<Image>(Key(), std::move(name), size, false, nullptr);
}

std::shared_ptr<Image> Image::named(const std::string& name) {
  auto& registry = imageRegistry();
  std::lock_guard guard(registry.lock);
  auto it = registry.named.find(name);
  return it == registry.named.end() ? nullptr : it->second;
}

std::shared_ptr<Image> Image::systemSymbol(const std::string& name, const SymbolConfiguration& configuration) {
  Size base;
  {
    // The lock is held only while the base size is copied, and is released before withSize
    // allocates.
    auto& registry = imageRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.symbols.find(name);
    if (it == registry.symbols.end()) return nullptr;
    base = it->second;
  }
  // For a 12×10 symbol at 15 pt the scale is 1.5, giving 18×15; a point size of 0 or less keeps
  // the base size.
  const CGFloat scale = configuration.pointSize > 0 ? configuration.pointSize / 10 : 1;
  auto image = withSize(Size{base.width * scale, base.height * scale}, name);
  image->symbol_ = configuration;
  return image;
}

void Image::registerNamed(const std::string& name, Size size) {
  auto& registry = imageRegistry();
  std::lock_guard guard(registry.lock);
  // Registering a name again replaces its image; objects returned earlier by named stay as they
  // were.
  registry.named[name] = withSize(size, name);
}

void Image::registerSystemSymbol(const std::string& name, Size sizeAtTenPoints) {
  auto& registry = imageRegistry();
  std::lock_guard guard(registry.lock);
  registry.symbols[name] = sizeAtTenPoints;
}

void Image::resetRegistryForTesting() {
  auto& registry = imageRegistry();
  std::lock_guard guard(registry.lock);
  registry.named.clear();
  registry.symbols.clear();
}

void Image::drawInRect(const Rect& rect) const {
  GraphicsContext* context = GraphicsContext::current();
  if (!context) return;
  // An unnamed image is recorded under "image".
  context->drawImage(this, name_.empty() ? std::string("image") : name_, rect);
  // The handler runs after the record, with its own origin-zero rect whatever the destination, and
  // its bool answer is ignored.
  if (handler_) handler_(Rect{Point{}, size_});
}

std::shared_ptr<GraphicsContext> Image::renderRecording() const {
  auto context = std::make_shared<GraphicsContext>(Rect{Point{}, size_});
  if (handler_) {
    // The scope makes the new context current for the handler's run, so its drawing lands in the
    // returned recording.
    GraphicsContext::CurrentScope scope(context.get());
    handler_(Rect{Point{}, size_});
  }
  return context;
}

}  // namespace platform
