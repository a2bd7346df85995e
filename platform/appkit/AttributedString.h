#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/quartz/Color.h"

namespace platform {

enum class TextAlignment { Left, Center, Right, Natural };

struct TextAttributes {
  std::optional<Font> font = {};  // none: the system font of 12 pt
  std::optional<Color> foregroundColor = {};
  CGFloat kern = 0;
  std::optional<TextAlignment> paragraphAlignment = {};
  bool operator==(const TextAttributes&) const = default;
};

// An attachment stands in for one character and shows an image, which may be
// made only when the text is measured or drawn.
struct TextAttachment {
  std::shared_ptr<Image> image = {};
  std::function<std::shared_ptr<Image>()> makeImage = {};
  // Where the attachment sits relative to the baseline (y below it is
  // negative) and how large it is; none: the image's size on the baseline.
  std::optional<Rect> bounds = {};
  // The image, made on first need.
  std::shared_ptr<Image> resolvedImage();
};

// Text in runs of attributes.
class AttributedString {
 public:
  struct Run {
    std::string text;  // empty for an attachment
    TextAttributes attributes;
    std::shared_ptr<TextAttachment> attachment;
  };

  AttributedString() = default;
  AttributedString(std::string text, TextAttributes attributes);
  static AttributedString withAttachment(std::shared_ptr<TextAttachment> attachment, TextAttributes attributes = {});

  void append(const AttributedString& other);
  std::string string() const;
  const std::vector<Run>& runs() const { return runs_; }
  bool isEmpty() const { return runs_.empty(); }

  // The size of the text on one line: the widths of its runs (kern after
  // every character, an attachment as wide as its image) and the tallest
  // line or attachment.
  Size size() const;

 private:
  std::vector<Run> runs_;
};

Font fontOrDefault(const TextAttributes& attributes);

}  // namespace platform
