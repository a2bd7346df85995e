#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

namespace platform {

class MenuItem;

namespace runtime {
class Class;
}

// A menu: a runtime object of class "NSMenu" holding its items in order.
// Adding an item posts did-add-item and a change to an item posts
// did-change-item, both on the default centre with the menu itself as the
// object and the item's index under "NSMenuItemIndex". Main thread only.
class Menu final : public runtime::Object {
 public:
  static std::shared_ptr<Menu> make(std::string title = {});
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  ~Menu() override;

  const std::string& title() const { return title_; }
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const;
  // -1 when the item is not in this menu.
  long indexOfItem(const MenuItem& item) const;

  // An item belongs to one menu at a time; adding one that belongs to
  // another menu is refused.
  bool addItem(const std::shared_ptr<MenuItem>& item);
  bool insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index);
  void removeItem(const std::shared_ptr<MenuItem>& item);
  void removeAllItems();

  // Held weakly, so an owner that is its menu's delegate is not kept alive by
  // the menu. Sent "menuNeedsUpdate:" with the menu before it opens.
  runtime::Id delegate() const { return delegate_.lock(); }
  void setDelegate(const runtime::Id& delegate) { delegate_ = delegate; }
  // With automatic enabling the menu asks each item's target whether it is
  // enabled; without it, items keep the enabled flag they are given.
  bool autoenablesItems() const { return autoenablesItems_; }
  void setAutoenablesItems(bool autoenables) { autoenablesItems_ = autoenables; }
  // The menu whose item has this menu as its submenu.
  std::shared_ptr<Menu> supermenu() const { return supermenu_.lock(); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class Menu;
  };
  Menu(Key, std::string title);

 private:
  friend class MenuItem;
  void itemChanged(const MenuItem& item);
  void post(const char* name, std::size_t index);

  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::weak_ptr<Menu> supermenu_;
  std::weak_ptr<runtime::Object> delegate_;
  bool autoenablesItems_ = true;
};

}  // namespace platform
