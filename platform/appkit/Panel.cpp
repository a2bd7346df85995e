/*
 * Creates panels, which are windows whose runtime class must be NSPanel or a class derived from
 * it; make picks NSPanel when no class is given and otherwise checks the class before building.
 */
#include "platform/appkit/Panel.h"

#include <cstdlib>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace platform {

const std::shared_ptr<runtime::Class>& Panel::runtimeClass() {
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSPanel",
      .superclass = Window::runtimeClass(),
      .protocols = {},
      .methods = {},
      .init = []() -> runtime::Id { return Panel::make(Rect{}, kWindowStyleMaskTitled); },
  }));
  return *cls;
}

std::shared_ptr<Panel> Panel::make(Rect frame, std::uint64_t styleMask, std::shared_ptr<runtime::Class> cls) {
  if (!cls) cls = runtimeClass();
  // A class outside NSPanel's family is fatal: the message is logged and the log flushed before
  // abort, so it is not lost.
  if (!runtime::isSubclassOf(*cls, *runtimeClass())) {
    nslog("*** {} is not a kind of NSPanel", cls->name());
    log::flush();
    std::abort();
  }
  auto panel = std::make_shared<Panel>(Key(), std::move(cls), frame, styleMask);
  didMake(panel);
  return panel;
}

Panel::Panel(Key key, std::shared_ptr<runtime::Class> cls, Rect frame, std::uint64_t styleMask)
    : Window(key, std::move(cls), frame, styleMask) {}

}  // namespace platform
