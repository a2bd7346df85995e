#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

// Routes both ways of quitting through one handler: the menu items bound to
// Command-Q are retargeted to this object, and the quit Apple event is taken
// over and held suspended. The handler gets a proceed block for each request;
// the application quits only when it is called (the first call acts, later
// ones do nothing). Main thread only.
class QuitCommandOverride final : public platform::runtime::Object {
 public:
  using Proceed = std::function<void()>;
  using Handler = std::function<void(Proceed proceed)>;

  static std::shared_ptr<QuitCommandOverride> make(Handler handler);
  // "QuitCommandOverride"; its plain initialiser is unavailable. The host
  // never creates it: it is registered for the menu items and the Apple
  // event manager, which reach it by selector.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  ~QuitCommandOverride() override;

  // "performQuit:", the action of the Command-Q items.
  void performQuit(const platform::runtime::Id& sender);
  // "handleQuitAppleEvent:withReply:"
  void handleQuitAppleEvent(const platform::runtime::Id& event, const platform::runtime::Id& reply);

  struct Key {
   private:
    Key() = default;
    friend class QuitCommandOverride;
  };
  QuitCommandOverride(Key, Handler handler);

 private:
  void observeMenus();
  void observeLaunch();
  void registerAppleEventHandler();
  void scheduleRetarget();
  void retarget();

  const Handler handler_;
  std::vector<platform::NotificationCenter::Token> menuObservers_;
  std::optional<platform::NotificationCenter::Token> launchObserver_;
  bool isRetargetScheduled_ = false;
};

}  // namespace earlink
