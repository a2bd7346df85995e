#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Plist.h"
#include "platform/xpc/Dispatcher.h"
#include "platform/xpc/Error.h"
#include "platform/xpc/Interface.h"
#include "platform/xpc/Link.h"
#include "platform/xpc/RemoteProxy.h"

namespace platform::xpc {

class Listener;
namespace detail {
class ConnectionLinkClient;
}

// One conversation with a peer process. Replies, error handlers, incoming
// messages and the interruption and invalidation handlers all run on the
// connection's own serial queue, in the order the peer sent them, and never
// inside the call that caused them.
//
// A connection by service name reaches its service on the first message
// after resume(). When the service goes away the connection is interrupted:
// pending replies get their error handlers, the interruption handler runs,
// and the next message reaches a fresh service. A connection from a listener
// ends (is invalidated) when its peer goes away. A message that does not fit
// the interface, or a malformed frame, invalidates the connection and is
// never acted on.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Construction stays with the class's own factory; the key lets it use make_shared.
  class Key {
    Key() = default;
    friend class Connection;
  };

  using Handler = std::function<void()>;

  static std::shared_ptr<Connection> makeWithServiceName(std::string serviceName);
  ~Connection();

  const std::string& serviceName() const { return serviceName_; }

  void setRemoteObjectInterface(std::shared_ptr<const Interface> interface);
  std::shared_ptr<const Interface> remoteObjectInterface() const;
  void setExportedInterface(std::shared_ptr<const Interface> interface);
  // Kept until the connection is invalidated.
  void setExportedObject(std::shared_ptr<Dispatcher> object);
  void setInterruptionHandler(Handler handler);
  void setInvalidationHandler(Handler handler);

  // A proxy for the remote interface as set now. Without an error handler a
  // failed message's reply block is simply dropped.
  std::shared_ptr<RemoteProxy> remoteObjectProxy();
  std::shared_ptr<RemoteProxy> remoteObjectProxyWithErrorHandler(ErrorHandler handler);

  // Messages sent before resume() wait for it; incoming ones too.
  void resume();
  // Ends the connection for good; later calls do nothing. Pending replies get
  // their error handlers, then the invalidation handler runs; afterwards the
  // connection lets go of its handlers and exported object.
  void invalidate();
  // The peer's process identifier; 0 until the peer has been reached.
  int processIdentifier() const;
  bool isInvalidated() const;

  const std::shared_ptr<Queue>& queue() const { return queue_; }

 private:
  friend class RemoteProxy;
  friend class Reply;
  friend class Listener;
  friend class detail::ConnectionLinkClient;

  enum class Role { ServiceName, FromListener };

  struct Outgoing {
    plist::Bytes frame;
    ErrorHandler onError;
    std::uint64_t replyId = 0;
  };
  struct PendingReply {
    ArgumentList types;
    ReplyHandler onReply;
    ErrorHandler onError;
    // The link the call went out on; 0 while it waits in the outbox.
    std::uint64_t linkGeneration = 0;
  };
  using FailedReplies = std::vector<ErrorHandler>;

 public:
  Connection(Key, Role role, std::string serviceName);

 private:
  // Listener side.
  static std::shared_ptr<Connection> makeFromListener(std::string serviceName, std::shared_ptr<detail::Link> link);
  void setListenerHook(Handler hook);
  void accept();
  void refuse();
  // Its process has ended: lets go of everything at once and runs nothing.
  void discard();

  // Sending side of proxies and replies. True when the call is on its way.
  bool sendCall(const std::shared_ptr<const Interface>& interface, std::string selector, plist::Value arguments,
                ReplyHandler onReply, ErrorHandler onError);
  void sendReply(std::uint64_t replyId, std::uint64_t linkGeneration, plist::Value arguments);

  // Link side (link threads), then the queue.
  void linkDidReceive(std::uint64_t generation, plist::Value message);
  void linkDidClose(std::uint64_t generation, detail::LinkClient::CloseReason reason);
  void handleIncoming(std::uint64_t generation, plist::Value value);
  void handleLinkClosed(std::uint64_t generation, detail::LinkClient::CloseReason reason);
  void establishLink();

  bool canWriteLocked() const;
  bool canDeliverLocked() const;
  // Sends the frame in sendBuffer_, or keeps a copy until there is a link.
  void writeLocked(ErrorHandler onError, std::uint64_t replyId);
  void flushLocked();
  // True when the caller must call drainHeld() once it has let go of the
  // lock; otherwise the held messages, and a held end after them, are
  // already queued.
  bool releaseHeldLocked();
  void releaseHeldCloseLocked();
  void drainHeld();
  // Runs an incoming message on the queue: on this thread when `here` allows
  // it and the queue is idle, otherwise queued.
  void deliver(std::uint64_t generation, plist::Value message, bool here);
  void maybeEstablishLocked();
  void attachLinkLocked(std::shared_ptr<detail::Link> link);
  Error makeError(Error::Code code) const;
  void failLater(FailedReplies handlers, Error error, Handler then);
  // Invalidates because the peer broke the rules; `what` goes to the log.
  void protocolViolation(const char* what);

  const Role role_;
  const std::string serviceName_;
  const std::shared_ptr<Queue> queue_;

  mutable std::mutex mutex_;
  std::shared_ptr<const Interface> remoteInterface_;
  std::shared_ptr<const Interface> exportedInterface_;
  std::shared_ptr<Dispatcher> exportedObject_;
  Handler interruptionHandler_;
  Handler invalidationHandler_;
  Handler listenerHook_;
  bool resumed_ = false;
  // The listener said yes (listener side) or the service did (service-name
  // side, by its first control word).
  bool accepted_ = false;
  bool invalidated_ = false;
  bool establishing_ = false;
  std::shared_ptr<detail::Link> link_;
  // The link's reader may run incoming messages as the queue.
  bool inlineDelivery_ = false;
  // Held messages are being handed over; newer ones wait behind them.
  bool draining_ = false;
  // The end of a link that came while messages were held: its owner hears of
  // it only once it could also take messages, behind what came before.
  std::optional<detail::LinkClient::CloseReason> heldClose_;
  // Every outgoing frame is built here, under `mutex_`, and kept for reuse.
  plist::Bytes sendBuffer_;
  std::shared_ptr<detail::ConnectionLinkClient> linkClient_;
  std::uint64_t linkGeneration_ = 0;
  int pid_ = 0;
  std::deque<Outgoing> outbox_;
  std::deque<plist::Value> held_;
  std::map<std::uint64_t, PendingReply> pending_;
  std::uint64_t nextReplyId_ = 1;
};

}  // namespace platform::xpc
