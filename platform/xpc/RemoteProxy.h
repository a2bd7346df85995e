#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Plist.h"
#include "platform/xpc/Arguments.h"
#include "platform/xpc/Error.h"
#include "platform/xpc/Interface.h"

namespace platform::xpc {

class Connection;

using ReplyHandler = std::function<void(const Arguments&)>;

// The remote object of a connection: sends messages of the remote interface
// it was made with. A protocol-specific proxy implements its protocol on top
// of one. It keeps its connection alive.
//
// With an error handler, the handler runs (on the connection's queue, at most
// once per message) instead of the reply when the message cannot be sent or
// the connection is interrupted or invalidated before the reply arrives.
class RemoteProxy {
 public:
  RemoteProxy(std::shared_ptr<Connection> connection, std::shared_ptr<const Interface> interface,
              ErrorHandler errorHandler)
      : connection_(std::move(connection)), interface_(std::move(interface)), errorHandler_(std::move(errorHandler)) {}

  // nullptr when the connection had no remote interface.
  const Interface* interface() const { return interface_.get(); }
  bool conformsTo(std::string_view protocolName) const {
    return interface_ && interface_->protocolName() == protocolName;
  }
  const std::shared_ptr<Connection>& connection() const { return connection_; }

  // A one-way message. True when it is on its way (sent, or waiting for the
  // connection to reach its peer); false when the connection did not take
  // it: it does not fit the remote interface or is larger than one message
  // may be, or the connection has ended. The error handler runs all the same.
  bool send(std::string selector, plist::Value arguments) const;
  // A message with a reply block; `onReply` runs at most once, on the
  // connection's queue. The result as above.
  bool send(std::string selector, plist::Value arguments, ReplyHandler onReply) const;

 private:
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<const Interface> interface_;
  ErrorHandler errorHandler_;
};

}  // namespace platform::xpc
