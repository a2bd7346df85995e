/*
 * Binds each object to its runtime class and keeps a lock-guarded list of associated objects keyed
 * by address. Selector questions defer to the class's method table, and by default nothing is
 * forwarded.
 */
#include "platform/runtime/Object.h"

#include <algorithm>

#include "platform/runtime/Runtime.h"

namespace platform::runtime {

// A null class is replaced by the root class here, so getClass() never answers null.
Object::Object(std::shared_ptr<Class> cls) : class_(cls ? std::move(cls) : rootClass()) {}

// The associations die with the object's members, after every subclass's
// destructor, as associated objects are released after the owner's dealloc.
Object::~Object() = default;

void Object::setAssociatedObject(const void* key, Id value) {
  // Declared outside the locked block so that a replaced or removed value is destroyed only after
  // the mutex is unlocked, at function end. Its destructor can then call back into this object
  // without deadlocking.
  Id released;
  {
    std::lock_guard lock(associationsMutex_);
    auto it = std::find_if(associations_.begin(), associations_.end(),
                           [key](const auto& association) { return association.first == key; });
    if (it != associations_.end()) {
      released = std::move(it->second);
      if (value) {
        it->second = std::move(value);
      } else {
        associations_.erase(it);
      }
    } else if (value) {
      // A new key with a null value adds nothing. Lookup is a linear scan, so each key appears at
      // most once.
      associations_.emplace_back(key, std::move(value));
    }
  }
}

Id Object::associatedObject(const void* key) const {
  std::lock_guard lock(associationsMutex_);
  for (const auto& [k, value] : associations_) {
    if (k == key) return value;
  }
  return nullptr;
}

void Object::removeAssociatedObjects() {
  // The whole list is swapped out under the lock and destroyed after unlocking, for the same
  // reason as in setAssociatedObject.
  std::vector<std::pair<const void*, Id>> released;
  {
    std::lock_guard lock(associationsMutex_);
    released.swap(associations_);
  }
}

bool Object::respondsToSelector(std::string_view selector) const {
  return instancesRespondToSelector(*class_, selector);
}

Id Object::forwardingTargetForSelector(std::string_view) const { return nullptr; }

}  // namespace platform::runtime
