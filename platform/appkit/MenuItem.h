#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/AttributedString.h"
#include "platform/foundation/Plist.h"
#include "platform/runtime/Object.h"

namespace platform {

class Menu;
class View;

// A menu item's check state.
enum class ControlStateValue { Mixed = -1, Off = 0, On = 1 };

namespace runtime {
class Class;
}

// Modifier flags of key equivalents and events.
inline constexpr std::uint64_t kEventModifierFlagShift = 1u << 17;
inline constexpr std::uint64_t kEventModifierFlagControl = 1u << 18;
inline constexpr std::uint64_t kEventModifierFlagOption = 1u << 19;
inline constexpr std::uint64_t kEventModifierFlagCommand = 1u << 20;

// One item of a menu: a runtime object of class "NSMenuItem". Its target is
// held weakly; its action is a selector name (empty for none). Every change
// of a property of an item that belongs to a menu posts the menu's
// did-change-item notification. Main thread only.
class MenuItem final : public runtime::Object {
 public:
  // A key equivalent comes with the Command modifier, as on the desktop.
  static std::shared_ptr<MenuItem> make(std::string title, std::string action = {},
                                        std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();
  static const std::shared_ptr<runtime::Class>& runtimeClass();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string keyEquivalent);
  std::uint64_t keyEquivalentModifierMask() const { return modifierMask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask);
  runtime::Id target() const { return target_.lock(); }
  void setTarget(const runtime::Id& target);
  const std::string& action() const { return action_; }
  void setAction(std::string action);
  std::shared_ptr<Menu> submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSeparatorItem() const { return separator_; }
  // Shown instead of the title when set.
  const std::optional<AttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<AttributedString> title);
  long tag() const { return tag_; }
  void setTag(long tag);
  // Any value the owner keeps with the item; null for none.
  const plist::Value& representedObject() const { return representedObject_; }
  void setRepresentedObject(plist::Value object);
  ControlStateValue state() const { return state_; }
  void setState(ControlStateValue state);
  long indentationLevel() const { return indentationLevel_; }
  // 0 to 15.
  void setIndentationLevel(long level);
  // A view the item shows instead of its title.
  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> view);
  // The menu the item belongs to, if any.
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class MenuItem;
  };
  MenuItem(Key, std::string title, std::string action, std::string keyEquivalent, bool separator);

 private:
  friend class Menu;
  void changed();

  std::string title_;
  std::string keyEquivalent_;
  std::uint64_t modifierMask_ = kEventModifierFlagCommand;
  std::weak_ptr<runtime::Object> target_;
  std::string action_;
  std::shared_ptr<Menu> submenu_;
  bool enabled_ = true;
  const bool separator_;
  std::optional<AttributedString> attributedTitle_;
  long tag_ = 0;
  plist::Value representedObject_;
  ControlStateValue state_ = ControlStateValue::Off;
  long indentationLevel_ = 0;
  std::shared_ptr<View> view_;
  std::weak_ptr<Menu> menu_;
};

}  // namespace platform
