/*
 * Creates immutable gradients and spreads the locations evenly when none are given. A process-wide
 * flag, set by tests, makes every creation fail.
 */
#include "platform/quartz/Gradient.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool>& creationFails() {
  static std::atomic<bool> fails{false};
  return fails;
}
}  // namespace

std::shared_ptr<const Gradient> Gradient::make(ColorSpace space, std::vector<Color> colors,
                                               std::vector<CGFloat> locations) {
  if (creationFails().load() || colors.empty()) return nullptr;
  if (locations.empty()) {
    for (std::size_t i = 0; i < colors.size(); ++i) {
      // A single colour sits at 0; three colours get 0, 0.5 and 1.
      locations.push_back(colors.size() == 1 ? 0 : CGFloat(i) / CGFloat(colors.size() - 1));
    }
  }
  if (locations.size() != colors.size()) return nullptr;
  return std::make_shared<const Gradient>(Key(), space, std::move(colors), std::move(locations));
}

void Gradient::setCreationFailsForTesting(bool fails) { creationFails().store(fails); }

}  // namespace platform
