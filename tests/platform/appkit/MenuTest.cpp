/*
 * Tests menus and items. Adding an item and changing one post notifications whose object is the
 * menu and whose userInfo holds the item's index. Items hold targets weakly, submenus link back to
 * their parent menu, and removal clears the item's menu. The observers are delivered on the main
 * queue, so the test drains the environment before reading what they collected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Dispatch.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  testing::Environment env;
};

TEST_F(MenuTest, AddingAndChangingItemsPostWithTheMenuAndIndex) {
  auto menu = Menu::make("File");
  std::vector<std::string> seen;
  std::vector<runtime::Id> objects;
  auto& center = NotificationCenter::defaultCenter();
  std::vector<NotificationCenter::Token> tokens;
  for (const char* name : {kMenuDidAddItemNotification, kMenuDidChangeItemNotification}) {
    // A main-queue observer runs only when the environment drains. A missing index key shows as
    // -1.
    tokens.push_back(center.addObserver(name, nullptr, Queue::main(), [&](const Notification& n) {
      seen.push_back(n.name + " " + std::to_string(n.userInfo.value(kMenuItemIndexKey, -1)));
      objects.push_back(notificationObject(n));
    }));
  }
  auto close = MenuItem::make("Close", "performClose:", "w");
  auto quit = MenuItem::make("Quit", "terminate:", "q");
  auto loose = MenuItem::make("Loose");
  menu->addItem(close);
  menu->addItem(quit);
  // An item already in a menu is refused, and no notification is posted.
  EXPECT_FALSE(menu->addItem(quit));  // already in a menu
  auto target = std::make_shared<runtime::Object>(nullptr);
  quit->setTarget(target);
  // Setting the same target again still posts a change. With the modifier change below, quit at
  // index 1 posts three changes.
  quit->setTarget(target);  // the same target again still reports
  quit->setKeyEquivalentModifierMask(kEventModifierFlagCommand | kEventModifierFlagOption);
  // An item in no menu has nobody to notify.
  loose->setTarget(target);  // in no menu: nobody hears
  env.runUntilIdle();
  // The observers are removed before the captured locals go out of scope.
  for (auto token : tokens) center.removeObserver(token);
  EXPECT_EQ(seen, (std::vector<std::string>{"NSMenuDidAddItemNotification 0", "NSMenuDidAddItemNotification 1",
                                            "NSMenuDidChangeItemNotification 1", "NSMenuDidChangeItemNotification 1",
                                            "NSMenuDidChangeItemNotification 1"}));
  for (const auto& object : objects) EXPECT_EQ(object, menu);
}

TEST_F(MenuTest, ItemsHoldTheirTargetWeaklyAndSubmenusKnowTheirParent) {
  auto menu = Menu::make("Main");
  auto item = MenuItem::make("App");
  auto submenu = Menu::make("App");
  item->setSubmenu(submenu);
  menu->addItem(item);
  EXPECT_EQ(submenu->supermenu(), menu);
  EXPECT_EQ(item->menu(), menu);
  // A new item's default modifier mask is Command alone.
  EXPECT_EQ(item->keyEquivalentModifierMask(), kEventModifierFlagCommand);
  auto target = std::make_shared<runtime::Object>(nullptr);
  item->setTarget(target);
  EXPECT_EQ(item->target(), target);
  target.reset();
  // Dropping the last strong reference empties the item's target, so the item never owned it.
  EXPECT_EQ(item->target(), nullptr);
  menu->removeItem(item);
  EXPECT_EQ(item->menu(), nullptr);
  // An item that is not in the menu has index -1.
  EXPECT_EQ(menu->indexOfItem(*item), -1);
}

}  // namespace
}  // namespace platform
