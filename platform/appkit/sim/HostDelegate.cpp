/*
 * Builds runtime classes whose methods, added only for the flags set in the spec, are blocks
 * taking the HostDelegate receiving the call: each appends a line to `calls` and returns the
 * matching answer field. Selector names and type encodings come from the shared delegate
 * signatures. make builds instances through the private key, and registerHostWindowClass adds a
 * window subclass with no methods of its own.
 */
#include "platform/appkit/sim/HostDelegate.h"

#include <utility>

#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Window.h"
#include "platform/runtime/Runtime.h"

namespace platform::sim {

std::shared_ptr<runtime::Class> HostDelegate::registerClass(const ClassSpec& spec) {
  std::vector<runtime::MethodDefinition> methods;
  // Without the flag the class defines no method of that name, so a call can only reach one
  // inherited from the superclass.
  if (spec.windowShouldClose) {
    methods.push_back({std::string(kWindowShouldClose.name()),
                       runtime::implementationWithBlock([](HostDelegate& self, runtime::Id window) {
                         // A nil window is recorded as "windowShouldClose: nil".
                         self.calls.push_back("windowShouldClose: " +
                                              (window ? runtime::className(*window) : std::string("nil")));
                         return self.shouldClose;
                       }),
                       std::string(kWindowShouldClose.typeEncoding())});
  }
  if (spec.reopenHandler) {
    methods.push_back({std::string(kApplicationShouldHandleReopen.name()),
                       runtime::implementationWithBlock([](HostDelegate& self, runtime::Id, bool hasVisibleWindows) {
                         self.calls.push_back(std::string("reopen ") + (hasVisibleWindows ? "YES" : "NO"));
                         return self.shouldHandleReopen;
                       }),
                       std::string(kApplicationShouldHandleReopen.typeEncoding())});
  }
  return runtime::registerClass({
      .name = spec.name,
      .superclass = spec.superclass,
      .protocols = {},
      .methods = std::move(methods),
      .init = {},
  });
}

std::shared_ptr<HostDelegate> HostDelegate::make(std::shared_ptr<runtime::Class> cls) {
  return std::make_shared<HostDelegate>(Key(), std::move(cls));
}

HostDelegate::HostDelegate(Key, std::shared_ptr<runtime::Class> cls) : Object(std::move(cls)) {}

std::shared_ptr<runtime::Class> registerHostWindowClass(const std::string& name) {
  return runtime::registerClass({.name = name, .superclass = Window::runtimeClass()});
}

}  // namespace platform::sim
