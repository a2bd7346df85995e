#pragma once

#include <functional>
#include <string>

namespace platform::xpc {

// Why a message could not be delivered or answered. No error object crosses a
// connection; these are made locally.
struct Error {
  enum class Code {
    // The peer went away; a connection by service name may reach a fresh one.
    Interrupted,
    // The connection is over for good.
    Invalidated,
    // The message did not fit the remote interface or the frame size limit
    // and was not sent.
    MessageRejected,
  };

  Code code = Code::Invalidated;
  std::string description;

  bool operator==(const Error&) const = default;
};

using ErrorHandler = std::function<void(const Error&)>;

}  // namespace platform::xpc
