#pragma once

#include <string>

#include "platform/xpc/Arguments.h"
#include "platform/xpc/Reply.h"

namespace platform::xpc {

// An incoming call, checked against the exported interface.
struct Invocation {
  std::string selector;
  Arguments arguments;
  // Set exactly when the selector takes a reply block.
  Reply reply;
};

// The exported object of a connection: turns each incoming call into a call
// on the object it stands for. Runs on the connection's queue, one call at a
// time, in the order the peer sent them.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void dispatch(const Invocation& invocation) = 0;
};

}  // namespace platform::xpc
