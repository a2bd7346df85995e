/*
 * Takes over quitting for the host. Each main-menu item bound to Command-Q is retargeted to
 * `performQuit:`, and the object registers itself as the handler of the quit Apple event. It
 * re-registers after launch finishes and retargets again whenever menus gain or change items. Both
 * paths hand the host's handler a one-shot proceed block. The menu path then sends `terminate:`.
 * The Apple-event path suspends the event, and on proceed makes it current, terminates and resumes
 * it. The destructor removes the observers and any registration that no longer has a handler.
 */
#include "plugin/host_bridge/QuitCommandOverride.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/AppleEventManager.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/foundation/Dispatch.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

constexpr const char* kPerformQuitSelector = "performQuit:";
constexpr const char* kQuitAppleEventSelector = "handleQuitAppleEvent:withReply:";
// This is tested as a bit of the item's modifier mask, so extra modifiers still match; for example
// Shift-Command-Q counts.
constexpr std::uint64_t kCommandModifier = 0x100000;

bool isCommandQ(const platform::MenuItem& item) {
  const std::string& key = item.keyEquivalent();
  // The key must be exactly one character, in either case: "q" or "Q" with Command matches, while
  // "qq" does not.
  return key.size() == 1 && (key[0] == 'q' || key[0] == 'Q') && (item.keyEquivalentModifierMask() & kCommandModifier);
}

void sendTerminate() {
  auto application = platform::Application::shared();
  platform::actionSelector("terminate:").send(*application, nullptr);
}

// The host may call a proceed block more than once; only the first call lets
// the quit go ahead, so a used suspension is not resumed twice and the
// application is not asked to terminate twice.
QuitCommandOverride::Proceed once(std::function<void()> body) {
  // The flag lives behind a shared_ptr, so every copy of the returned block shares it; calling a
  // copy and then the original runs `body` once.
  return [used = std::make_shared<bool>(false), body = std::move(body)] {
    if (*used) return;
    *used = true;
    body();
  };
}

}  // namespace

const std::shared_ptr<rt::Class>& QuitCommandOverride::runtimeClass() {
  // Registers the two selectors that the menu items and the Apple event manager invoke on this
  // object.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "QuitCommandOverride",
      .superclass = rt::rootClass(),
      .protocols = {},
      .methods =
          {
              {kPerformQuitSelector,
               rt::implementationWithBlock(
                   [](QuitCommandOverride& self, rt::Id sender) { self.performQuit(sender); }),
               std::string(platform::kActionTypeEncoding)},
              {kQuitAppleEventSelector,
               rt::implementationWithBlock([](QuitCommandOverride& self, rt::Id event, rt::Id reply) {
                 self.handleQuitAppleEvent(event, reply);
               }),
               std::string(platform::kAppleEventHandlerTypeEncoding)},
          },
      .init = {},
  });
  return cls;
}

std::shared_ptr<QuitCommandOverride> QuitCommandOverride::make(Handler handler) {
  // The setup steps use `shared_from_this`, so they run here, after the object is owned by a
  // shared_ptr, and not in the constructor.
  auto made = std::make_shared<QuitCommandOverride>(Key(), std::move(handler));
  made->observeMenus();
  made->retarget();
  made->registerAppleEventHandler();
  made->observeLaunch();
  return made;
}

QuitCommandOverride::QuitCommandOverride(Key, Handler handler) : Object(runtimeClass()), handler_(std::move(handler)) {}

QuitCommandOverride::~QuitCommandOverride() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (auto token : menuObservers_) center.removeObserver(token);
  if (launchObserver_) center.removeObserver(*launchObserver_);
  // The manager does not keep its handler alive, so a registration left
  // behind would point at nothing. While this object dies its own
  // registration reads as gone; one made by someone still alive stays.
  auto& manager = platform::AppleEventManager::shared();
  auto registration = manager.eventHandler(platform::kCoreEventClass, platform::kAEQuitApplication);
  if (registration && !registration->handler) {
    manager.removeEventHandler(platform::kCoreEventClass, platform::kAEQuitApplication);
  }
}

void QuitCommandOverride::observeMenus() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers capture the override weakly so the notification centre does not keep it alive;
  // the destructor removes them.
  std::weak_ptr<QuitCommandOverride> weak = std::static_pointer_cast<QuitCommandOverride>(shared_from_this());
  for (const char* name : {platform::kMenuDidAddItemNotification, platform::kMenuDidChangeItemNotification}) {
    menuObservers_.push_back(
        center.addObserver(name, nullptr, platform::Queue::main(), [weak](const platform::Notification&) {
          // Menu changes only schedule a retarget, so bursts of them are merged.
          if (auto self = weak.lock()) self->scheduleRetarget();
        }));
  }
}

void QuitCommandOverride::observeLaunch() {
  std::weak_ptr<QuitCommandOverride> weak = std::static_pointer_cast<QuitCommandOverride>(shared_from_this());
  // Finishing launching installs the application's own quit handler over
  // ours; take the event back.
  launchObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationDidFinishLaunchingNotification, nullptr, platform::Queue::main(),
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->registerAppleEventHandler();
      });
}

void QuitCommandOverride::registerAppleEventHandler() {
  platform::AppleEventManager::shared().setEventHandler(shared_from_this(), kQuitAppleEventSelector,
                                                        platform::kCoreEventClass, platform::kAEQuitApplication);
}

void QuitCommandOverride::scheduleRetarget() {
  // Many menu notifications in one main-queue turn lead to a single retarget; adding five items,
  // for example, schedules one.
  if (isRetargetScheduled_) return;
  isRetargetScheduled_ = true;
  std::weak_ptr<QuitCommandOverride> weak = std::static_pointer_cast<QuitCommandOverride>(shared_from_this());
  platform::Queue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The flag is cleared before retargeting, so a change that arrives during the retarget can
    // schedule another.
    self->isRetargetScheduled_ = false;
    self->retarget();
  });
}

void QuitCommandOverride::retarget() {
  auto mainMenu = platform::Application::shared()->mainMenu();
  // Without a main menu nothing happens yet; a later menu notification retries.
  if (!mainMenu) return;
  // Only items one level down are examined: the entries of each top-level item's submenu.
  std::vector<std::shared_ptr<platform::MenuItem>> collected;
  for (const auto& top : mainMenu->items()) {
    if (auto submenu = top->submenu()) collected.insert(collected.end(), submenu->items().begin(), submenu->items().end());
  }
  rt::Id self = shared_from_this();
  for (const auto& item : collected) {
    // Items already aimed at this object are left alone, so repeated retargets change nothing.
    if (!isCommandQ(*item) || item->target() == self) continue;
    item->setTarget(self);
    item->setAction(kPerformQuitSelector);
  }
}

void QuitCommandOverride::performQuit(const rt::Id&) {
  // With no handler, a menu quit does nothing.
  if (handler_) handler_(once(sendTerminate));
}

void QuitCommandOverride::handleQuitAppleEvent(const rt::Id&, const rt::Id&) {
  auto& manager = platform::AppleEventManager::shared();
  // Suspending keeps the event unanswered until the host lets the quit go ahead.
  std::optional<platform::AppleEventManager::SuspensionID> suspension = manager.suspendCurrentAppleEvent();
  // If the event cannot be suspended, it is treated like a menu quit.
  if (!suspension) {
    performQuit(nullptr);
    return;
  }
  if (!handler_) return;
  handler_(once([id = *suspension] {
    auto& events = platform::AppleEventManager::shared();
    // The suspended event is made current again so that `terminate:` runs in its context. It is
    // resumed only after that, which sends its reply.
    events.setCurrentAppleEventAndReplyBySuspensionID(id);
    sendTerminate();
    events.resumeWithSuspensionID(id);
  }));
}

}  // namespace earlink
