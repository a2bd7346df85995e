#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/View.h"

namespace platform {

// A text label. A wrapping label breaks its text into lines at spaces to fit
// a width (a word wider than the width gets a line of its own); a
// single-line label never wraps. Text sizes come from the font's
// deterministic metric.
class TextField : public View {
 public:
  // The runtime class "NSTextField", a subclass of "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<TextField> labelWithString(std::string text);
  static std::shared_ptr<TextField> wrappingLabelWithString(std::string text);
  TextField(std::shared_ptr<runtime::Class> cls, const Rect& frame);

  // The plain text; setting it drops attributed text.
  std::string stringValue() const;
  void setStringValue(std::string text);
  // The text as attributed text: what was set, or the plain text with the
  // field's font and colour.
  AttributedString attributedStringValue() const;
  void setAttributedStringValue(AttributedString text);

  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const std::optional<Color>& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color) { textColor_ = color; }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool wraps() const { return wraps_; }
  void setWraps(bool wraps) { wraps_ = wraps; }

  // The text's lines at a width (one line when not wrapping).
  std::vector<std::string> linesForWidth(CGFloat width) const;
  // The size the text needs within `size`: the widest line and the lines'
  // height (never wider than the width when wrapping, unless one word is).
  Size sizeThatFits(Size size) const;
  // One line of the whole text.
  Size intrinsicContentSize() const override;
  void drawRect(const Rect& dirtyRect) override;

 private:
  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::systemFont(13);
  std::optional<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  bool selectable_ = false;
  bool editable_ = false;
  bool wraps_ = false;
};

}  // namespace platform
