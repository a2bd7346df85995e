#pragma once

#include <cstdint>
#include <memory>

#include "platform/appkit/Window.h"

namespace platform {

// A panel: a window of class "NSPanel" (a subclass of "NSWindow"). Panels
// never become the main window.
class Panel : public Window {
 public:
  static std::shared_ptr<Panel> make(Rect frame, std::uint64_t styleMask,
                                     std::shared_ptr<runtime::Class> cls = nullptr);
  static const std::shared_ptr<runtime::Class>& runtimeClass();

  Panel(Key key, std::shared_ptr<runtime::Class> cls, Rect frame, std::uint64_t styleMask);

  // The panel becomes key only when a view in it needs keyboard input.
  bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool onlyIfNeeded) { becomesKeyOnlyIfNeeded_ = onlyIfNeeded; }

 private:
  bool becomesKeyOnlyIfNeeded_ = false;
};

}  // namespace platform
