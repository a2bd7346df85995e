#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/Event.h"

namespace platform {
class Button;
class Window;
}  // namespace platform

namespace earlink {

// Makes the close and zoom buttons of a full-screen window's title bar work:
// left-button events that arrive for the full-screen window at a point
// inside its title-bar window are taken from the window; the button under
// the pointer is highlighted while pressed and its action is performed on
// release. `MacBridge` installs the one application-local monitor that feeds
// handle(). Main thread only.
class FullScreenTitlebarClickForwarder final {
 public:
  static std::shared_ptr<FullScreenTitlebarClickForwarder> make();
  // Removes the monitor when one was set.
  ~FullScreenTitlebarClickForwarder();

  // For every monitored event: the event to let through unchanged, or null
  // to take it.
  std::shared_ptr<platform::Event> handle(std::shared_ptr<platform::Event> event);

  void setEventMonitor(platform::Event::MonitorToken monitor) { eventMonitor_ = monitor; }
  std::optional<platform::Event::MonitorToken> eventMonitor() const { return eventMonitor_; }
  bool isTitlebarPressed() const { return isTitlebarPressed_; }
  const std::shared_ptr<platform::Button>& pressedButton() const { return pressedButton_; }

  // The window a full-screen window's title bar is shown in, when it is on
  // screen; none otherwise.
  static std::shared_ptr<platform::Window> titlebarWindow(const platform::Window& window);
  // The usable close or zoom button under the event, if any.
  static std::shared_ptr<platform::Button> buttonUnder(const platform::Event& event);

  struct Key {
   private:
    Key() = default;
    friend class FullScreenTitlebarClickForwarder;
  };
  explicit FullScreenTitlebarClickForwarder(Key) {}

 private:
  std::shared_ptr<platform::Event> mouseDown(std::shared_ptr<platform::Event> event);
  std::shared_ptr<platform::Event> mouseUp(std::shared_ptr<platform::Event> event);
  std::shared_ptr<platform::Event> mouseDragged(std::shared_ptr<platform::Event> event);

  std::optional<platform::Event::MonitorToken> eventMonitor_;
  bool isTitlebarPressed_ = false;
  std::shared_ptr<platform::Button> pressedButton_;
};

}  // namespace earlink
