#pragma once

#include <memory>
#include <string>

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"

namespace earlink {

// One information row of the status menu: a label on the left and a value
// on the right, 22 pt high. Made only with its label and value.
class MenuInfoRowView final : public platform::View {
 public:
  static constexpr platform::CGFloat kHeight = 22;
  static constexpr platform::CGFloat kSideMargin = 22;
  static constexpr platform::CGFloat kGap = 24;

  // The runtime class "MenuInfoRowView", a subclass of "NSView" without a
  // plain initialiser.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<MenuInfoRowView> make(const std::string& label, const platform::AttributedString& value);

  const std::shared_ptr<platform::TextField>& labelField() const { return labelField_; }
  const std::shared_ptr<platform::TextField>& valueField() const { return valueField_; }

  void layout() override;

  class Key {
    Key() = default;
    friend class MenuInfoRowView;
  };
  explicit MenuInfoRowView(Key);

 protected:
  void frameSizeDidChange(const platform::Size& oldSize) override;

 private:
  const std::shared_ptr<platform::TextField> labelField_;
  const std::shared_ptr<platform::TextField> valueField_;
};

}  // namespace earlink
