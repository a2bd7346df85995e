/*
 * Holds the process-wide registry of classes, protocols and method tables behind one reader-writer
 * lock, and builds the public runtime functions on it. Lookups and sends take the shared lock and
 * copy an implementation out; registration and replacement take it exclusively. A send resolves
 * through the receiver's class chain and then through forwarding targets. The root class is
 * created lazily on first use and gives every superclass-less class its parent.
 */
#include "platform/runtime/Runtime.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "platform/foundation/Log.h"

namespace platform::runtime {

namespace internal {

// The process-wide tables. One reader-writer lock guards the class and
// protocol registries, every class's method table and every method's
// implementation: sends and lookups share it, registration and replacement
// (rare) take it alone.
class Registry {
 public:
  static Registry& shared() {
    // Allocated once and never deleted, so the registry stays valid for calls made while statics
    // are torn down at exit.
    static auto* registry = new Registry;
    return *registry;
  }

  std::shared_ptr<Class> registerClass(ClassDefinition definition) {
    if (definition.name.empty()) return nullptr;
    // Built before taking the lock: the definition's own code (the
    // superclass lookup of the caller, implementations) never runs under it.
    auto made = std::make_shared<Class>(Class::Key(), std::move(definition));
    std::unique_lock lock(mutex_);
    // try_emplace keeps an existing entry, so a duplicate name answers the first class. The lock
    // is declared after `made`, so it is released before a losing `made` is destroyed.
    auto [it, inserted] = classes_.try_emplace(made->name(), made);
    return it->second;
  }

  std::shared_ptr<Class> classNamed(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
  }

  void registerProtocol(std::string name, std::vector<std::string> inherited) {
    std::unique_lock lock(mutex_);
    protocols_.try_emplace(std::move(name), std::move(inherited));
  }

  bool conformsTo(const Class& cls, std::string_view protocol) const {
    std::shared_lock lock(mutex_);
    // Walks the class and every superclass, checking each adopted protocol with its inheritance.
    for (const Class* c = &cls; c; c = c->superclass_.get()) {
      for (const auto& adopted : c->protocols_) {
        if (protocolInherits(adopted, protocol)) return true;
      }
    }
    return false;
  }

  std::shared_ptr<Method> findMethod(const Class& cls, std::string_view selector) const {
    std::shared_lock lock(mutex_);
    return findMethodLocked(cls, selector);
  }

  Imp findImplementation(const Class& cls, std::string_view selector) const {
    std::shared_lock lock(mutex_);
    auto method = findMethodLocked(cls, selector);
    // The implementation is copied under the shared lock; the caller invokes the copy after
    // unlocking.
    return method ? method->implementation_ : nullptr;
  }

  Imp implementation(const Method& method) const {
    std::shared_lock lock(mutex_);
    return method.implementation_;
  }

  Imp setImplementation(Method& method, Imp implementation) {
    // A null implementation is refused before any lock is taken, leaving the method untouched.
    if (!implementation) return nullptr;
    std::unique_lock lock(mutex_);
    std::swap(method.implementation_, implementation);
    // The replaced implementation is released by the caller, outside the lock.
    return implementation;
  }

  bool addMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding) {
    if (!implementation) return false;
    // The selector is copied into the Method because it is still needed as the table key below.
    auto method = std::make_shared<Method>(selector, std::move(typeEncoding), std::move(implementation));
    std::unique_lock lock(mutex_);
    return cls.methods_.try_emplace(std::move(selector), std::move(method)).second;
  }

  Imp replaceMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding) {
    if (!implementation) return nullptr;
    // The implementation is copied, not moved, because it is still needed for the swap when the
    // selector already exists.
    auto method = std::make_shared<Method>(selector, std::move(typeEncoding), implementation);
    std::unique_lock lock(mutex_);
    auto [it, inserted] = cls.methods_.try_emplace(std::move(selector), std::move(method));
    if (inserted) return nullptr;
    // After the swap, `implementation` holds the old one and returns it to the caller. It is
    // therefore destroyed outside the lock.
    std::swap(it->second->implementation_, implementation);
    return implementation;
  }

  // Answers a reference to the class's initialiser without taking the registry lock.
  static const std::function<Id()>& initialiser(const Class& cls) { return cls.init_; }

 private:
  Registry() = default;

  std::shared_ptr<Method> findMethodLocked(const Class& cls, std::string_view selector) const {
    for (const Class* c = &cls; c; c = c->superclass_.get()) {
      auto it = c->methods_.find(selector);
      if (it != c->methods_.end()) return it->second;
    }
    return nullptr;
  }

  // Whether `name` is `protocol` or inherits it; a protocol nobody registered
  // inherits nothing. Inheritance cycles are tolerated.
  bool protocolInherits(const std::string& name, std::string_view protocol) const {
    // Depth-first search using `pending` as a stack. The string_views point into protocols_
    // entries, which cannot change while the lock is held.
    std::vector<std::string_view> pending{name};
    std::unordered_set<std::string_view> seen;
    while (!pending.empty()) {
      std::string_view current = pending.back();
      pending.pop_back();
      if (current == protocol) return true;
      // A name already visited is skipped, so cycles end. For example, with A inheriting B and B
      // inheriting A, asking whether A inherits C visits A, then B, then meets A again, stops and
      // answers false.
      if (!seen.insert(current).second) continue;
      auto it = protocols_.find(current);
      if (it == protocols_.end()) continue;
      pending.insert(pending.end(), it->second.begin(), it->second.end());
    }
    return false;
  }

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<Class>, std::less<>> classes_;
  std::map<std::string, std::vector<std::string>, std::less<>> protocols_;
};

// A chain longer than this is taken for a forwarding loop.
constexpr int kMaxForwardingHops = 16;

// Each hop looks up the current receiver's class chain. Failing that, it asks the receiver for a
// forwarding target. Hops 0 through kMaxForwardingHops allow at most 17 lookups.
Target resolve(Object& receiver, std::string_view selector) {
  Target target{nullptr, &receiver, nullptr};
  for (int hop = 0; hop <= kMaxForwardingHops; ++hop) {
    target.implementation = Registry::shared().findImplementation(*target.receiver->getClass(), selector);
    if (target.implementation) return target;
    Id next = target.receiver->forwardingTargetForSelector(selector);
    // No target, or a receiver that names itself, ends the search with an empty Target.
    if (!next || next.get() == target.receiver) return {};
    // The forwarding target is held in keepAlive so the raw receiver pointer stays valid for the
    // call. The first receiver is owned by the caller.
    target.keepAlive = std::move(next);
    target.receiver = target.keepAlive.get();
  }
  return {};
}

}  // namespace internal

using internal::Registry;

const std::shared_ptr<Class>& rootClass() {
  // The lambda runs once, when the function-local static is first initialised. It registers the
  // "NSObject" protocol and then the class. The class's init calls rootClass() only when invoked
  // later, not during this construction.
  static const auto* root = new std::shared_ptr<Class>([] {
    Registry::shared().registerProtocol("NSObject", {});
    return Registry::shared().registerClass(ClassDefinition{
        .name = "NSObject",
        .superclass = nullptr,
        .protocols = {"NSObject"},
        .methods = {},
        .init = [] { return std::make_shared<Object>(rootClass()); },
    });
  }());
  return *root;
}

std::shared_ptr<Class> registerClass(ClassDefinition definition) {
  // Only classes registered through this function get the root as their default parent; the root
  // itself is registered directly with no superclass.
  if (!definition.superclass) definition.superclass = rootClass();
  return Registry::shared().registerClass(std::move(definition));
}

std::shared_ptr<Class> classNamed(std::string_view name) {
  // The root class exists from the first question on, as it would in a
  // process that has the runtime loaded.
  rootClass();
  // Calling rootClass() first makes "NSObject" resolvable even if nothing else has touched the
  // runtime yet.
  return Registry::shared().classNamed(name);
}

const std::string& className(const Object& object) { return object.getClass()->name(); }

void registerProtocol(std::string name, std::vector<std::string> inherited) {
  Registry::shared().registerProtocol(std::move(name), std::move(inherited));
}

bool conformsTo(const Class& cls, std::string_view protocol) { return Registry::shared().conformsTo(cls, protocol); }

bool conformsTo(const Object& object, std::string_view protocol) { return conformsTo(*object.getClass(), protocol); }

Id createInstance(const Class& cls) {
  const auto& init = Registry::initialiser(cls);
  // The log is flushed before abort so the message is not lost with the process.
  if (!init) {
    platform::nslog("*** {}: init is unavailable; use its designated initialiser", cls.name());
    platform::log::flush();
    std::abort();
  }
  return init();
}

bool isSubclassOf(const Class& cls, const Class& ancestor) {
  // Classes are compared by address while walking up the superclass chain.
  for (const Class* c = &cls; c; c = c->superclass().get()) {
    if (c == &ancestor) return true;
  }
  return false;
}

bool isKindOf(const Object& object, const Class& cls) { return isSubclassOf(*object.getClass(), cls); }

std::shared_ptr<Method> getInstanceMethod(const Class& cls, std::string_view selector) {
  return Registry::shared().findMethod(cls, selector);
}

bool instancesRespondToSelector(const Class& cls, std::string_view selector) {
  return getInstanceMethod(cls, selector) != nullptr;
}

bool respondsToSelector(const Object& object, std::string_view selector) { return object.respondsToSelector(selector); }

Imp methodGetImplementation(const Method& method) { return Registry::shared().implementation(method); }

Imp methodSetImplementation(Method& method, Imp implementation) {
  return Registry::shared().setImplementation(method, std::move(implementation));
}

bool addMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding) {
  return Registry::shared().addMethod(cls, std::move(selector), std::move(implementation), std::move(typeEncoding));
}

Imp replaceMethod(Class& cls, std::string selector, Imp implementation, std::string typeEncoding) {
  return Registry::shared().replaceMethod(cls, std::move(selector), std::move(implementation), std::move(typeEncoding));
}

}  // namespace platform::runtime
