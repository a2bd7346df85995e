#pragma once

#include <string>

#include "platform/appkit/ImageView.h"

namespace earlink {

// Shows the host's named image in a view as a white template at 92 %,
// scaled down to fit. A missing image leaves the view as it was; answers
// whether the image was found.
bool setTemplateImage(platform::ImageView& view, const std::string& name);

}  // namespace earlink
