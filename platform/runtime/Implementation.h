#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/runtime/Object.h"

namespace platform::runtime {

// What a send or a call of an implementation answers: the method's result, or
// nothing when there is no method or its signature is not the one asked for.
// For a method without result: whether it ran.
template <class R>
using SendResult = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

namespace internal {

// How a value crosses a send. Object pointers travel as `Id` whatever their
// static type, as arguments of type `id` do, so a sender holding a window and a
// method taking any object agree; a method may still declare a derived pointer
// and then refuses an object of another class. C strings travel as
// std::string (a null C string as ""). Everything else travels as itself.
template <class T, class = void>
struct Wire {
  using Type = T;
  static bool accepts(const T&) { return true; }
  static T&& take(T& value) { return std::move(value); }
};

template <class T>
struct Wire<std::shared_ptr<T>,
            std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object> && !std::is_const_v<T>>> {
  using Type = Id;
  static bool accepts(const Id& value) { return !value || dynamic_cast<T*>(value.get()) != nullptr; }
  static std::shared_ptr<T> take(Id& value) { return std::dynamic_pointer_cast<T>(std::move(value)); }
};

template <>
struct Wire<const char*> {
  using Type = std::string;
  static bool accepts(const std::string&) { return true; }
  static const char* take(std::string& value) { return value.c_str(); }
};

template <>
struct Wire<char*> {
  using Type = std::string;
  static bool accepts(const std::string&) { return true; }
  static char* take(std::string& value) { return value.data(); }
};

template <class A>
using WireType = typename Wire<std::decay_t<A>>::Type;

template <class A>
WireType<A> toWire(A&& value) {
  if constexpr (std::is_pointer_v<std::decay_t<A>> && std::is_same_v<WireType<A>, std::string>) {
    std::decay_t<A> text = value;
    return text ? std::string(text) : std::string();
  } else {
    return WireType<A>(std::forward<A>(value));
  }
}

template <class R, class... W>
class TypedImplementation;

}  // namespace internal

// A method's implementation: a C++ callable behind a type-erased handle. It
// remembers the signature it was made with (result and argument types as they
// travel, the receiver left out), and every call checks it, so a send whose
// types differ from the implementation's is refused instead of calling through
// a wrong signature.
class Implementation {
 public:
  virtual ~Implementation();
  Implementation(const Implementation&) = delete;
  Implementation& operator=(const Implementation&) = delete;

  const std::type_info& signature() const { return signature_; }

 protected:
  explicit Implementation(const std::type_info& signature) : signature_(signature) {}

 private:
  const std::type_info& signature_;
};

using Imp = std::shared_ptr<const Implementation>;

namespace internal {

template <class R, class... W>
class TypedImplementation : public Implementation {
 public:
  TypedImplementation() : Implementation(typeid(R(W...))) {}
  virtual SendResult<R> invoke(Object& self, W... args) const = 0;
};

// The parts of a block's call operator: result, receiver and arguments.
template <class F>
struct BlockTraits : BlockTraits<decltype(&F::operator())> {};

template <class R, class S, class... P>
struct BlockTraits<R (*)(S, P...)> {
  using Result = R;
  using Receiver = S;
  using Params = std::tuple<P...>;
};
template <class R, class S, class... P>
struct BlockTraits<R (*)(S, P...) noexcept> : BlockTraits<R (*)(S, P...)> {};
template <class C, class R, class S, class... P>
struct BlockTraits<R (C::*)(S, P...) const> : BlockTraits<R (*)(S, P...)> {};
template <class C, class R, class S, class... P>
struct BlockTraits<R (C::*)(S, P...) const noexcept> : BlockTraits<R (*)(S, P...)> {};

template <class Tuple>
struct Decayed;
template <class... P>
struct Decayed<std::tuple<P...>> {
  using Type = std::tuple<std::decay_t<P>...>;
};

template <class F, class R, class Self, class Params>
class BlockImplementation;

template <class F, class R, class Self, class... P>
class BlockImplementation<F, R, Self, std::tuple<P...>> final
    : public TypedImplementation<R, typename Wire<P>::Type...> {
 public:
  explicit BlockImplementation(F block) : block_(std::move(block)) {}

  SendResult<R> invoke(Object& self, typename Wire<P>::Type... args) const override {
    Self* receiver = nullptr;
    if constexpr (std::is_same_v<std::remove_const_t<Self>, Object>) {
      receiver = &self;
    } else {
      receiver = dynamic_cast<Self*>(&self);
    }
    if (!receiver || !(Wire<P>::accepts(args) && ...)) return {};
    if constexpr (std::is_void_v<R>) {
      block_(*receiver, Wire<P>::take(args)...);
      return true;
    } else {
      return SendResult<R>(block_(*receiver, Wire<P>::take(args)...));
    }
  }

 private:
  const F block_;
};

}  // namespace internal

// An implementation from a C++ callable that takes the receiver first (as
// `Object&` or a reference to a class derived from it) and then the method's
// arguments, like a block given to the system runtime. A receiver of another
// class, or an object argument of another class than declared, makes the call
// answer nothing. The callable's call operator must be const; it may run on
// several threads at once.
template <class F>
Imp implementationWithBlock(F block) {
  using Traits = internal::BlockTraits<std::decay_t<F>>;
  using Receiver = typename Traits::Receiver;
  using Result = std::remove_cv_t<typename Traits::Result>;
  static_assert(std::is_lvalue_reference_v<Receiver>, "the receiver is taken by reference");
  using Self = std::remove_reference_t<Receiver>;
  static_assert(std::is_base_of_v<Object, std::remove_const_t<Self>>, "the receiver is a runtime object");
  static_assert(!std::is_reference_v<Result>, "results are returned by value");
  using Block = internal::BlockImplementation<std::decay_t<F>, Result, Self,
                                              typename internal::Decayed<typename Traits::Params>::Type>;
  return std::make_shared<Block>(std::move(block));
}

// Calls an implementation directly with a receiver, as a replacement does with
// the implementation it wrapped. Answers nothing for a null implementation or
// one of another signature.
template <class R, class... Args>
SendResult<R> callImplementation(const Imp& imp, Object& self, Args&&... args) {
  using Typed = internal::TypedImplementation<R, internal::WireType<Args>...>;
  if (!imp || imp->signature() != typeid(R(internal::WireType<Args>...))) return {};
  return static_cast<const Typed&>(*imp).invoke(self, internal::toWire(std::forward<Args>(args))...);
}

}  // namespace platform::runtime
