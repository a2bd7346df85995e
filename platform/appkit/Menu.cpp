/*
 * Keeps a menu's ordered items and the links between menus and items: inserting sets the item's
 * owner and its submenu's supermenu, and removing clears both. Items report their changes through
 * itemChanged, and additions and changes are posted with the item's index. Linking and posting use
 * shared_from_this, so a menu must be owned by a shared_ptr, as make() ensures.
 */
#include "platform/appkit/Menu.h"

#include <algorithm>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/MenuItem.h"
#include "platform/runtime/Runtime.h"

namespace platform {

const std::shared_ptr<runtime::Class>& Menu::runtimeClass() {
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSMenu",
      .superclass = runtime::rootClass(),
      .protocols = {},
      .methods = {},
      .init = []() -> runtime::Id { return Menu::make(); },
  }));
  return *cls;
}

std::shared_ptr<Menu> Menu::make(std::string title) { return std::make_shared<Menu>(Key(), std::move(title)); }

Menu::Menu(Key, std::string title) : Object(runtimeClass()), title_(std::move(title)) {}

Menu::~Menu() {
  for (const auto& item : items_) item->menu_.reset();
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

long Menu::indexOfItem(const MenuItem& item) const {
  // Items are matched by address, so an equal but distinct item is not found.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& candidate) { return candidate.get() == &item; });
  return it == items_.end() ? -1 : static_cast<long>(it - items_.begin());
}

bool Menu::addItem(const std::shared_ptr<MenuItem>& item) { return insertItem(item, items_.size()); }

bool Menu::insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index) {
  // Refuses null, an item already in any menu (this one included) and an index past the end; an
  // index equal to the size appends, so with three items 3 appends and 4 is refused.
  if (!item || item->menu() || index > items_.size()) return false;
  items_.insert(items_.begin() + static_cast<long>(index), item);
  item->menu_ = std::static_pointer_cast<Menu>(shared_from_this());
  if (item->submenu_) item->submenu_->supermenu_ = item->menu_;
  post(kMenuDidAddItemNotification, index);
  return true;
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
  const long index = item ? indexOfItem(*item) : -1;
  if (index < 0) return;
  items_.erase(items_.begin() + index);
  item->menu_.reset();
  if (item->submenu_) item->submenu_->supermenu_.reset();
}

void Menu::removeAllItems() {
  // Iterates over a copy, because each removeItem erases from items_.
  for (const auto& item : std::vector<std::shared_ptr<MenuItem>>(items_)) removeItem(item);
}

void Menu::itemChanged(const MenuItem& item) {
  const long index = indexOfItem(item);
  if (index >= 0) post(kMenuDidChangeItemNotification, static_cast<std::size_t>(index));
}

void Menu::post(const char* name, std::size_t index) {
  plist::Value userInfo = plist::Value::object();
  userInfo[kMenuItemIndexKey] = index;
  postObjectNotification(NotificationCenter::defaultCenter(), name, shared_from_this(), std::move(userInfo));
}

}  // namespace platform
