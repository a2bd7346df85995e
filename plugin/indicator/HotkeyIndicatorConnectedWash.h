#pragma once

#include <memory>

#include "platform/appkit/Image.h"
#include "platform/quartz/Geometry.h"

namespace earlink {

// Draws the status icon inside a soft orange and cyan glow into the current
// graphics context, styled by the drawing appearance: dark aqua gets one
// pass of radius 32 and a white icon, anything else two passes of radius 40
// and an 85 % black icon. Without a current context nothing is drawn.
void drawConnectedWash(const std::shared_ptr<platform::Image>& icon, const platform::Rect& rect);

// How the glow fades from the centre (0) to its radius (1).
platform::CGFloat lightWashFalloff(platform::CGFloat x);
platform::CGFloat darkWashFalloff(platform::CGFloat x);
// The cosine ramp of the edge fades at a fraction t across the rectangle.
platform::CGFloat washEdgeFade(platform::CGFloat t, platform::CGFloat ramp);

}  // namespace earlink
