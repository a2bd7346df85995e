/*
 * Builds tracking areas through a factory, the only code that can name the construction key.
 */
#include "platform/appkit/TrackingArea.h"

namespace platform {

std::shared_ptr<TrackingArea> TrackingArea::make(const Rect& rect, unsigned options,
                                                 const std::shared_ptr<runtime::Object>& owner) {
  return std::make_shared<TrackingArea>(Key(), rect, options, owner);
}

}  // namespace platform
