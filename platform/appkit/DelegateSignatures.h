#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/runtime/Runtime.h"

// The signatures of the delegate, action and handler methods the simulated
// frameworks call through the runtime, in one place for senders and for
// whoever implements or replaces those methods. A receiver that answers a
// selector through an implementation of another signature is a programming
// error: the send stops the process with a line naming the class and the
// selector, instead of quietly answering nothing as a plain send would.
namespace platform {

namespace detail {
[[noreturn]] void signatureMismatch(const runtime::Object& receiver, std::string_view selector);
}

template <class Signature>
class TypedSelector;

template <class R, class... A>
class TypedSelector<R(A...)> {
 public:
  using Result = runtime::SendResult<R>;

  constexpr TypedSelector(std::string_view name, std::string_view typeEncoding)
      : name_(name), typeEncoding_(typeEncoding) {}

  constexpr std::string_view name() const { return name_; }
  constexpr std::string_view typeEncoding() const { return typeEncoding_; }

  // Nothing when the receiver does not respond to the selector.
  Result send(runtime::Object& receiver, A... args) const {
    if (!runtime::respondsToSelector(receiver, name_)) return {};
    Result result = runtime::send<R>(receiver, name_, std::forward<A>(args)...);
    if (!result) detail::signatureMismatch(receiver, name_);
    return result;
  }
  Result send(const runtime::Id& receiver, A... args) const {
    if (!receiver) return {};
    return send(*receiver, std::forward<A>(args)...);
  }

  // Calls an implementation kept from before a replacement (the former
  // implementation a wrapper passes on to); nothing for a null one.
  Result call(const runtime::Imp& implementation, runtime::Object& receiver, A... args) const {
    if (!implementation) return {};
    Result result = runtime::callImplementation<R>(implementation, receiver, std::forward<A>(args)...);
    if (!result) detail::signatureMismatch(receiver, name_);
    return result;
  }

  // An implementation from a block taking the receiver and exactly these
  // arguments; a block of another shape does not compile.
  template <class F>
  runtime::Imp implementation(F block) const {
    static_assert(std::is_invocable_r_v<R, const F&, runtime::Object&, A...>,
                  "the block takes the receiver and the selector's arguments and answers its result");
    return runtime::implementationWithBlock(
        [block = std::move(block)](runtime::Object& self, A... args) -> R { return block(self, std::move(args)...); });
  }

 private:
  std::string_view name_;
  std::string_view typeEncoding_;
};

// Window delegate: whether the window may close; the argument is the window.
inline constexpr TypedSelector<bool(runtime::Id)> kWindowShouldClose{"windowShouldClose:", "c24@0:8@16"};

// Application delegate: the Dock icon was clicked; the arguments are the
// application and whether it has visible windows. YES lets the application
// do its own reopen handling.
inline constexpr TypedSelector<bool(runtime::Id, bool)> kApplicationShouldHandleReopen{
    "applicationShouldHandleReopen:hasVisibleWindows:", "c28@0:8@16c24"};

// Menu delegate: the menu (the argument) is about to open.
inline constexpr TypedSelector<void(runtime::Id)> kMenuNeedsUpdate{"menuNeedsUpdate:", "v24@0:8@16"};

// Every action (menu items, buttons, `sendAction`): the argument is the sender.
using ActionSelector = TypedSelector<void(runtime::Id)>;
inline constexpr std::string_view kActionTypeEncoding = "v24@0:8@16";
constexpr ActionSelector actionSelector(std::string_view name) { return ActionSelector(name, kActionTypeEncoding); }

// An Apple event handler: the event and its reply, both descriptors.
using AppleEventHandlerSelector = TypedSelector<void(runtime::Id, runtime::Id)>;
inline constexpr std::string_view kAppleEventHandlerTypeEncoding = "v32@0:8@16@24";
constexpr AppleEventHandlerSelector appleEventHandlerSelector(std::string_view name) {
  return AppleEventHandlerSelector(name, kAppleEventHandlerTypeEncoding);
}

}  // namespace platform
