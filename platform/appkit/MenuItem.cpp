/*
 * Holds a menu item's properties. Each setter stores its value and then calls changed, which tells
 * the owning menu, if the item still has one, so that the menu posts its did-change-item
 * notification. The menu and submenu links are written both here and by Menu when the item is
 * inserted or removed.
 */
#include "platform/appkit/MenuItem.h"

#include <algorithm>
#include <utility>

#include "platform/appkit/Menu.h"
#include "platform/appkit/View.h"
#include "platform/runtime/Runtime.h"

namespace platform {

// Registered once, on the first call; the runtime's init makes an untitled item with no action.
const std::shared_ptr<runtime::Class>& MenuItem::runtimeClass() {
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSMenuItem",
      .superclass = runtime::rootClass(),
      .protocols = {},
      .methods = {},
      .init = []() -> runtime::Id { return MenuItem::make({}); },
  }));
  return *cls;
}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::string action, std::string keyEquivalent) {
  return std::make_shared<MenuItem>(Key(), std::move(title), std::move(action), std::move(keyEquivalent), false);
}

std::shared_ptr<MenuItem> MenuItem::separator() { return std::make_shared<MenuItem>(Key(), "", "", "", true); }

// modifierMask_ starts at Command, so every item begins with Command as its modifier whether or
// not it has a key equivalent.
MenuItem::MenuItem(Key, std::string title, std::string action, std::string keyEquivalent, bool separator)
    : Object(runtimeClass()),
      title_(std::move(title)),
      keyEquivalent_(std::move(keyEquivalent)),
      action_(std::move(action)),
      separator_(separator) {}

// Every setter reports a change, also when the value stays the same, as the
// menu cannot tell.
void MenuItem::changed() {
  if (auto owner = menu()) owner->itemChanged(*this);
}

void MenuItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void MenuItem::setKeyEquivalent(std::string keyEquivalent) {
  keyEquivalent_ = std::move(keyEquivalent);
  changed();
}

void MenuItem::setKeyEquivalentModifierMask(std::uint64_t mask) {
  modifierMask_ = mask;
  changed();
}

void MenuItem::setTarget(const runtime::Id& target) {
  target_ = target;
  changed();
}

void MenuItem::setAction(std::string action) {
  action_ = std::move(action);
  changed();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
  // The old submenu's supermenu is cleared before the new one takes this item's menu; while the
  // item is in no menu that link stays empty until Menu inserts the item.
  if (submenu_) submenu_->supermenu_.reset();
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->supermenu_ = menu_;
  changed();
}

void MenuItem::setAttributedTitle(std::optional<AttributedString> title) {
  attributedTitle_ = std::move(title);
  changed();
}

void MenuItem::setTag(long tag) {
  tag_ = tag;
  changed();
}

void MenuItem::setRepresentedObject(plist::Value object) {
  representedObject_ = std::move(object);
  changed();
}

void MenuItem::setState(ControlStateValue state) {
  state_ = state;
  changed();
}

void MenuItem::setIndentationLevel(long level) {
  // Out-of-range levels are clamped, not refused: 20 becomes 15 and -3 becomes 0.
  indentationLevel_ = std::clamp(level, 0L, 15L);
  changed();
}

void MenuItem::setView(std::shared_ptr<View> view) {
  view_ = std::move(view);
  changed();
}

void MenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

}  // namespace platform
