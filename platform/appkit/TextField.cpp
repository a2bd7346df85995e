/*
 * Holds a label's text either as plain text drawn with the field's font and colour, or as
 * attributed text, which takes precedence until plain text is set again. Wrapping, sizing and
 * drawing all go through linesForWidth, so the lines measured are the lines drawn. Attributed text
 * is never wrapped and is measured by the attributed string itself.
 */
#include "platform/appkit/TextField.h"

#include <algorithm>
#include <sstream>

#include "platform/quartz/GraphicsContext.h"
#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

const std::shared_ptr<rt::Class>& TextField::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSTextField",
      .superclass = View::runtimeClass(),
      .init = [] { return rt::Id(TextField::labelWithString("")); },
  });
  return cls;
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto field = std::make_shared<TextField>(runtimeClass(), Rect{});
  field->setStringValue(std::move(text));
  return field;
}

std::shared_ptr<TextField> TextField::wrappingLabelWithString(std::string text) {
  auto field = labelWithString(std::move(text));
  // Set after the text; setWraps(true) has the same effect.
  field->wraps_ = true;
  return field;
}

TextField::TextField(std::shared_ptr<rt::Class> cls, const Rect& frame) : View(std::move(cls), frame) {}

std::string TextField::stringValue() const { return attributed_ ? attributed_->string() : text_; }

void TextField::setStringValue(std::string text) {
  text_ = std::move(text);
  // Dropping the attributed text makes the plain text and the field's font apply again.
  attributed_.reset();
  setNeedsDisplay(true);
}

AttributedString TextField::attributedStringValue() const {
  if (attributed_) return *attributed_;
  // An unset text colour is passed through unset.
  return AttributedString(text_, TextAttributes{.font = font_, .foregroundColor = textColor_});
}

void TextField::setAttributedStringValue(AttributedString text) {
  attributed_ = std::move(text);
  setNeedsDisplay(true);
}

void TextField::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay(true);
}

std::vector<std::string> TextField::linesForWidth(CGFloat width) const {
  const std::string text = stringValue();
  // Attributed text stays one line even when wraps_ is set.
  if (!wraps_ || attributed_) return {text};
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  std::string paragraph;
  // Each newline starts a paragraph; within it words are split on whitespace, so runs of spaces
  // collapse to one.
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word;
    std::string line;
    while (words >> word) {
      const std::string candidate = line.empty() ? word : line + " " + word;
      // A line breaks only when it already holds a word, so an overlong word gets its own line
      // instead of leaving an empty one. E.g. width 50 and "aa bb" measuring 60 gives the lines
      // "aa" and "bb".
      if (!line.empty() && font_.widthOf(candidate) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    // An empty or blank paragraph still yields an empty line.
    lines.push_back(line);
  }
  // Empty text yields no paragraphs, so one empty line is added and sizing still gives one line's
  // height.
  if (lines.empty()) lines.push_back("");
  return lines;
}

Size TextField::sizeThatFits(Size size) const {
  // Attributed text ignores the offered width.
  if (attributed_) return attributed_->size();
  const auto lines = linesForWidth(size.width);
  CGFloat width = 0;
  for (const auto& line : lines) width = std::max(width, font_.widthOf(line));
  CGFloat height = font_.lineHeight() * static_cast<CGFloat>(lines.size());
  // Empty text has zero width but keeps one line's height.
  if (stringValue().empty()) width = 0;
  return Size{width, height};
}

Size TextField::intrinsicContentSize() const {
  if (attributed_) return attributed_->size();
  // Ignores wrapping: the whole text on one line.
  return Size{stringValue().empty() ? 0 : font_.widthOf(stringValue()), font_.lineHeight()};
}

void TextField::drawRect(const Rect&) {
  GraphicsContext* context = GraphicsContext::current();
  if (!context) return;
  const Rect b = bounds();
  const auto lines = linesForWidth(b.width());
  // Lines are drawn top down: each line's origin steps one line height below the previous one.
  CGFloat y = b.maxY();
  for (const auto& line : lines) {
    y -= font_.lineHeight();
    // Black when no text colour is set; alignment is not applied here, so every line starts at
    // minX.
    context->setFillColor(textColor_.value_or(Color::black()));
    context->drawText(line, Point{b.minX(), y}, Rect::make(b.minX(), y, b.width(), font_.lineHeight()));
  }
}

}  // namespace platform
