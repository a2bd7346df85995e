/*
 * Registers the "NSAppleEventDescriptor" runtime class on first use and builds descriptors bound
 * to it through make().
 */
#include "platform/appkit/AppleEventDescriptor.h"

#include "platform/runtime/Runtime.h"

namespace platform {

const std::shared_ptr<runtime::Class>& AppleEventDescriptor::runtimeClass() {
  // The heap copy is never deleted, so the returned reference stays valid for the whole process;
  // the class's `init` makes a descriptor whose class and id are both zero.
  static const auto* cls = new std::shared_ptr<runtime::Class>(runtime::registerClass({
      .name = "NSAppleEventDescriptor",
      .superclass = runtime::rootClass(),
      .protocols = {},
      .methods = {},
      .init = []() -> runtime::Id { return AppleEventDescriptor::make(0, 0); },
  }));
  return *cls;
}

std::shared_ptr<AppleEventDescriptor> AppleEventDescriptor::make(FourCharCode eventClass, FourCharCode eventID) {
  return std::make_shared<AppleEventDescriptor>(Key(), eventClass, eventID);
}

AppleEventDescriptor::AppleEventDescriptor(Key, FourCharCode eventClass, FourCharCode eventID)
    : Object(runtimeClass()), eventClass_(eventClass), eventID_(eventID) {}

}  // namespace platform
