#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Object.h"

namespace platform {
class Window;
}

namespace earlink {

// Hiding the home window, leaving full screen and moving the window to the
// active Space: the state these share lives once per process (there is one
// home window), attached to the application object, so the methods replaced
// on the host's classes reach it without holding the override that replaced
// them. Every step that waits holds the window weakly: a window gone
// meanwhile gives its completions false. Main thread only.
class HomeWindowMotion final : public platform::runtime::Object {
 public:
  // The process's one instance, made on first use.
  static std::shared_ptr<HomeWindowMotion> shared();

  // Orders the window out, leaving full screen first when it is in it (and
  // ordering it out only once it has left).
  void hide(const std::shared_ptr<platform::Window>& window);
  // Moves the window to the active Space 0.5 s from now if it still needs it
  // then; requests made while one waits are folded into it.
  void scheduleMoveToActiveSpace(const std::shared_ptr<platform::Window>& window);
  bool isSpaceMoveScheduled() const { return spaceMoveScheduled_; }

  using ExitCompletion = std::function<void(bool success)>;
  // Asks the window to leave full screen; one exit at a time for the whole
  // process. The completion is called with whether the window left within
  // 5.0 s; completions of requests made while an exit runs wait for it and
  // are called after the earlier ones, in the order requested.
  void exitFullScreen(const std::shared_ptr<platform::Window>& window, ExitCompletion completion);

  struct Key {
   private:
    Key() = default;
    friend class HomeWindowMotion;
  };
  explicit HomeWindowMotion(Key);
  ~HomeWindowMotion() override;

 private:
  void moveToActiveSpace(const std::shared_ptr<platform::Window>& window);
  static void moveNow(const std::shared_ptr<platform::Window>& window);
  void finishExit(bool success, std::uint64_t generation);
  std::weak_ptr<HomeWindowMotion> weakSelf();

  bool spaceMoveScheduled_ = false;
  std::vector<ExitCompletion> pendingExitCompletions_;
  std::uint64_t exitGeneration_ = 0;
  std::optional<platform::NotificationCenter::Token> exitObserver_;
};

}  // namespace earlink
