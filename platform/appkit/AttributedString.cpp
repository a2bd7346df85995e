/*
 * Keeps styled text as a list of runs, each holding either text or an attachment together with its
 * attributes, and measures it on one line with Font's metric. Appending copies the other string's
 * runs after these, in order, and no runs are merged. An attachment's image is made only when size
 * needs it and the attachment has no bounds.
 */
#include "platform/appkit/AttributedString.h"

#include <algorithm>

namespace platform {

std::shared_ptr<Image> TextAttachment::resolvedImage() {
  // The made image is cached, so makeImage runs once while it answers non-null; a null answer
  // leaves image empty and the next call tries again.
  if (!image && makeImage) image = makeImage();
  return image;
}

Font fontOrDefault(const TextAttributes& attributes) {
  return attributes.font.value_or(Font::systemFont(12));
}

AttributedString::AttributedString(std::string text, TextAttributes attributes) {
  // Empty text adds no run, so a string built from "" reports isEmpty.
  if (!text.empty()) runs_.push_back(Run{std::move(text), std::move(attributes), nullptr});
}

AttributedString AttributedString::withAttachment(std::shared_ptr<TextAttachment> attachment,
                                                  TextAttributes attributes) {
  AttributedString s;
  s.runs_.push_back(Run{std::string(), std::move(attributes), std::move(attachment)});
  return s;
}

void AttributedString::append(const AttributedString& other) {
  runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
}

std::string AttributedString::string() const {
  std::string out;
  // Each attachment adds the same fixed three-byte sequence in place of its empty text.
  for (const auto& run : runs_) out += run.attachment ? std::string("\xEF\xBF\xBC") : run.text;
  return out;
}

Size AttributedString::size() const {
  Size size;
  for (const auto& run : runs_) {
    const Font font = fontOrDefault(run.attributes);
    if (run.attachment) {
      Size imageSize;
      // Bounds take priority over the image, so with bounds set the image is never made here.
      if (run.attachment->bounds) {
        imageSize = run.attachment->bounds->size;
      } else if (const auto image = run.attachment->resolvedImage()) {
        imageSize = image->size();
      }
      // Kern is added once per attachment, as for a single character.
      size.width += imageSize.width + run.attributes.kern;
      size.height = std::max({size.height, imageSize.height, font.lineHeight()});
    } else {
      // For example, "Hi" in the default font: 0.65 × 12 + 0.3 × 12 = 11.4 wide.
      size.width += font.widthOf(run.text, run.attributes.kern);
      size.height = std::max(size.height, font.lineHeight());
    }
  }
  return size;
}

}  // namespace platform
