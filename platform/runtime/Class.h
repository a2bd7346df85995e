#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Method.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {

namespace internal {
class Registry;
}

struct MethodDefinition {
  std::string selector;
  Imp implementation;
  std::string typeEncoding;  // empty for none
};

// What registerClass makes a class from.
struct ClassDefinition {
  std::string name = {};
  std::shared_ptr<Class> superclass = {};   // null: the root class
  std::vector<std::string> protocols = {};  // names of the adopted protocols
  std::vector<MethodDefinition> methods = {};
  // The plain initialiser (allocation and `init`). Empty when the class has
  // only a designated initialiser: creating it by name is then a programming
  // error that stops the process.
  std::function<Id()> init = {};
};

// A runtime class: a name the host can look it up by, a superclass, a method
// table keyed by selector, the protocols it adopts and its plain initialiser.
// Classes are made only by registerClass and live as long as the process.
class Class {
 public:
  // Only the registry makes classes.
  class Key {
    Key() = default;
    friend class internal::Registry;
  };
  Class(Key, ClassDefinition definition);
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  const std::string& name() const { return name_; }
  const std::shared_ptr<Class>& superclass() const { return superclass_; }

 private:
  friend class internal::Registry;

  struct SelectorHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view selector) const { return std::hash<std::string_view>{}(selector); }
  };

  const std::string name_;
  const std::shared_ptr<Class> superclass_;
  const std::vector<std::string> protocols_;
  const std::function<Id()> init_;
  // Guarded by the runtime's lock.
  std::unordered_map<std::string, std::shared_ptr<Method>, SelectorHash, std::equal_to<>> methods_;
};

}  // namespace platform::runtime
