#pragma once

#include <string>

#include "platform/runtime/Implementation.h"

namespace platform::runtime {

namespace internal {
class Registry;
}

// One entry of a class's method table. The selector and the type encoding are
// fixed; the implementation can be exchanged at run time
// (methodSetImplementation, replaceMethod), and every later send to any
// instance of the class, or of a subclass that inherits the method, reaches
// the new one.
class Method {
 public:
  Method(std::string selector, std::string typeEncoding, Imp implementation);
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;

  const std::string& selector() const { return selector_; }
  // Empty when the method was added without one.
  const std::string& typeEncoding() const { return typeEncoding_; }

 private:
  friend class internal::Registry;

  const std::string selector_;
  const std::string typeEncoding_;
  Imp implementation_;  // guarded by the runtime's lock
};

}  // namespace platform::runtime
