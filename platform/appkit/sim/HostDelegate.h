#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

// Delegates as the host application makes them: runtime objects whose
// behaviour lives in their class's methods, so that a method replaced at run
// time changes what they do. Each records the calls that reached its own
// methods. Main thread only.
namespace platform::sim {

class HostDelegate : public runtime::Object {
 public:
  struct ClassSpec {
    std::string name;
    std::shared_ptr<runtime::Class> superclass = {};  // null: "NSObject"
    // Which methods the class itself defines.
    bool windowShouldClose = false;
    bool reopenHandler = false;
  };
  // Registers the class (the first registration of a name wins, so tests
  // use a name of their own). Its `windowShouldClose:` records
  // "windowShouldClose: <window class>" and answers `shouldClose`; its
  // `applicationShouldHandleReopen:hasVisibleWindows:` records
  // "reopen YES|NO" with the flag and answers `shouldHandleReopen`.
  static std::shared_ptr<runtime::Class> registerClass(const ClassSpec& spec);
  static std::shared_ptr<HostDelegate> make(std::shared_ptr<runtime::Class> cls);

  std::vector<std::string> calls;
  bool shouldClose = true;
  bool shouldHandleReopen = true;

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class HostDelegate;
  };
  HostDelegate(Key, std::shared_ptr<runtime::Class> cls);
};

// Registers a window class of the host's, a subclass of "NSWindow".
std::shared_ptr<runtime::Class> registerHostWindowClass(const std::string& name);

}  // namespace platform::sim
