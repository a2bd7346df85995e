#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/Class.h"
#include "platform/runtime/Implementation.h"
#include "platform/runtime/Method.h"
#include "platform/runtime/Object.h"

// The object runtime. The host application creates the plug-in's classes by
// their names and talks to them by selector, and the system in turn changes
// the host's own classes while the process runs (a window delegate's
// `windowShouldClose:` is replaced, an application delegate's reopen handler is
// wrapped). So classes, their methods and their protocols are data here:
// looked up by name, sent to by selector, and exchangeable at run time, with
// the change reaching objects that already exist.
//
// Every function may be called from any thread. Method tables and
// implementations are guarded by one reader-writer lock: a send copies the
// implementation out under the shared lock and calls it after unlocking, so a
// replacement made while other threads send is safe, and a send already under
// way finishes with the implementation it found.
namespace platform::runtime {

// A read-only property of a value class the host receives: a method that
// answers `read(fields)` for the receiver's fields. `Receiver` exposes them
// through fields().
template <class Receiver, class F>
MethodDefinition fieldGetter(std::string selector, std::string typeEncoding, F read) {
  return {std::move(selector),
          implementationWithBlock([read](Receiver& self) { return read(self.fields()); }),
          std::move(typeEncoding)};
}

// ---- Classes and protocols ------------------------------------------------

// The base object class, "NSObject", adopting the protocol of the same name.
// Its plain initialiser makes a bare Object.
const std::shared_ptr<Class>& rootClass();

// Registers a class and answers it. Nothing is registered while a library
// loads: whoever needs a class registers it on first use (typically from a
// function-local static). The first registration of a name wins; a later one
// answers the class already registered and its definition is dropped. An
// empty name registers nothing and answers null.
std::shared_ptr<Class> registerClass(ClassDefinition definition);

// Null for a name that nobody registered.
std::shared_ptr<Class> classNamed(std::string_view name);
const std::string& className(const Object& object);

// A protocol and the protocols it inherits. The first registration of a name
// wins. A class conforms to the protocols it adopts, to everything they
// inherit, and to what its superclasses conform to.
void registerProtocol(std::string name, std::vector<std::string> inherited = {});
bool conformsTo(const Class& cls, std::string_view protocol);
bool conformsTo(const Object& object, std::string_view protocol);

// The runtime's allocation and `init`: runs the class's plain initialiser.
// Stops the process when the class has none (a programming error, as calling
// an unavailable `init`).
Id createInstance(const Class& cls);

// Whether `cls` is `ancestor` or inherits from it.
bool isSubclassOf(const Class& cls, const Class& ancestor);
bool isKindOf(const Object& object, const Class& cls);

// ---- Methods --------------------------------------------------------------

// The method `cls` or its nearest superclass defines, or null.
std::shared_ptr<Method> getInstanceMethod(const Class& cls, std::string_view selector);
bool instancesRespondToSelector(const Class& cls, std::string_view selector);
// Asks the object (which may forward), see Object::respondsToSelector.
bool respondsToSelector(const Object& object, std::string_view selector);

Imp methodGetImplementation(const Method& method);
// Answers the implementation it replaced. A null implementation is refused:
// nothing changes and the answer is null.
Imp methodSetImplementation(Method& method, Imp implementation);

// Adds a method to `cls` itself (overriding an inherited one); false when
// `cls` already has its own method for the selector or `implementation` is
// null.
bool addMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding);
// Sets the implementation of `cls`'s own method for the selector and answers
// the one it replaced; when `cls` has no method of its own it is added (the
// type encoding is used only then) and the answer is null. Instances of `cls`
// and of its subclasses that do not override the selector see the change at
// once. A null implementation is refused (nothing changes, the answer is null).
Imp replaceMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding);

// ---- Messaging ------------------------------------------------------------

namespace internal {
struct Target {
  Id keepAlive;  // a forwarding target, held for the call
  Object* receiver = nullptr;
  Imp implementation;
};
// Finds the implementation at call time: the receiver's class and its
// superclasses, then, when none has the method, the receiver's forwarding
// target (and so on, a bounded number of times).
Target resolve(Object& receiver, std::string_view selector);
}  // namespace internal

// Sends `selector` to `receiver` with `args`, typed by the caller: R is the
// result type, the arguments' types are those of `args` as they travel (see
// internal::Wire). Pass exactly the types the method takes: an int does not
// reach a method taking a long, nor a bool one taking an int. The method is
// looked up at the moment of the send. The answer is nothing when no method
// answers the selector or when its signature differs from the send's; a
// method without result answers whether it ran.
template <class R, class... Args>
SendResult<R> send(Object& receiver, std::string_view selector, Args&&... args) {
  internal::Target target = internal::resolve(receiver, selector);
  if (!target.implementation) return {};
  return callImplementation<R>(target.implementation, *target.receiver, std::forward<Args>(args)...);
}

// A null receiver answers nothing.
template <class R, class T, class... Args>
SendResult<R> send(const std::shared_ptr<T>& receiver, std::string_view selector, Args&&... args) {
  static_assert(std::is_base_of_v<Object, T>, "messages go to runtime objects");
  if (!receiver) return {};
  return send<R>(static_cast<Object&>(*receiver), selector, std::forward<Args>(args)...);
}

}  // namespace platform::runtime
