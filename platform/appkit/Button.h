#pragma once

#include <memory>
#include <string>

#include "platform/appkit/Image.h"
#include "platform/appkit/View.h"

namespace platform {

// Where a button shows its image relative to its title.
enum class CellImagePosition { NoImage = 0, ImageOnly = 1, ImageLeft = 2, ImageRight = 3, ImageBelow = 4, ImageAbove = 5 };

// A push button. Its target is held weakly and its action is a selector sent
// to the target through the runtime with the button as the one argument, as
// the window server's controls do.
class Button : public View {
 public:
  // The runtime class "NSButton", a subclass of "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<Button> make(const Rect& frame = {});
  static std::shared_ptr<Button> withTitle(std::string title, const std::shared_ptr<runtime::Object>& target,
                                           std::string action);

  Button(std::shared_ptr<runtime::Class> cls, const Rect& frame);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHighlighted() const { return highlighted_; }
  void highlight(bool highlighted) { highlighted_ = highlighted; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::shared_ptr<Image>& image() const { return image_; }
  virtual void setImage(std::shared_ptr<Image> image);
  CellImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(CellImagePosition position) { imagePosition_ = position; }

  std::shared_ptr<runtime::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<runtime::Object>& target) { target_ = target; }
  // Empty for none.
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  // Sends the action to the target; false when there is no action, the
  // target is gone or does not answer it.
  bool sendAction();
  // What a click does: for an enabled button, highlighted while the action is
  // sent, then not. A disabled button does nothing.
  void performClick();

 private:
  std::string title_;
  bool bordered_ = true;
  bool enabled_ = true;
  bool highlighted_ = false;
  long tag_ = 0;
  std::shared_ptr<Image> image_;
  CellImagePosition imagePosition_ = CellImagePosition::NoImage;
  std::weak_ptr<runtime::Object> target_;
  std::string action_;
};

}  // namespace platform
