#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/xpc/Connection.h"
#include "platform/xpc/Link.h"

namespace platform::xpc {

class Listener;
namespace detail {
class BootstrapAcceptor;
}

class ListenerDelegate {
 public:
  virtual ~ListenerDelegate() = default;
  // Called serially on the listener's own queue, once per new connection. A
  // delegate that accepts configures and resumes the connection before it
  // answers YES; a refused connection is invalidated on both ends.
  virtual bool shouldAcceptNewConnection(Listener& listener, const std::shared_ptr<Connection>& connection) = 0;
};

// Where new connections to a service arrive.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Construction stays with the class's own factory; the key lets it use make_shared.
  class Key {
    Key() = default;
    friend class Listener;
  };

  Listener(Key, std::string serviceName);
  ~Listener();

  // The listener of this service process. In a process the launcher started
  // it receives the connections the launcher passes on, from its first
  // resume() on (the launcher counts a hand-over once it has its verdict);
  // elsewhere it never receives any.
  static std::shared_ptr<Listener> serviceListener();
  // A listener fed by a transport inside this process (the in-process
  // services of tests).
  static std::shared_ptr<Listener> make(std::string serviceName);

  // Kept for the listener's life. Without one every connection is refused.
  void setDelegate(std::shared_ptr<ListenerDelegate> delegate);
  // Connections that arrived earlier are offered to the delegate now.
  void resume();
  // Refuses every connection from now on; accepted ones carry on.
  void invalidate();
  // The process this listener serves has ended (an in-process service's
  // simulated death): nothing of it runs any more, so besides refusing, its
  // accepted connections let go of all they hold without running a handler.
  void processEnded();
  const std::string& serviceName() const { return serviceName_; }
  // False for the service listener of a process that no launcher started:
  // no connection can ever arrive at it.
  bool isReachable() const { return reachable_; }

  // Told once whether the delegate accepted a connection offered with it.
  using Verdict = std::function<void(bool accepted)>;

  // Transport side: a new connection over `link` (not started yet).
  void offer(std::shared_ptr<detail::Link> link, Verdict verdict = nullptr);
  // Transport side: nobody can reach this listener any more. The process ends
  // once its last connection has (a launched service outliving its client
  // would otherwise never exit).
  void transportEnded();

 private:
  struct Offer {
    std::shared_ptr<Connection> connection;
    Verdict verdict;
  };

  void decide(const Offer& offer);
  void forget(Connection* connection);
  void exitIfOrphanedLocked();

  const std::string serviceName_;
  const std::shared_ptr<Queue> queue_;
  std::mutex mutex_;
  std::shared_ptr<ListenerDelegate> delegate_;
  bool resumed_ = false;
  bool invalidated_ = false;
  bool transportEnded_ = false;
  // Set once, before the listener is handed out.
  bool reachable_ = true;
  // The launcher's channel of a service process, read from the first
  // resume() on: a connection that arrives then is decided at once.
  std::unique_ptr<detail::BootstrapAcceptor> bootstrap_;
  std::deque<Offer> waiting_;
  // Accepted connections stay alive until they are invalidated.
  std::set<std::shared_ptr<Connection>> live_;
  std::size_t deciding_ = 0;
};

}  // namespace platform::xpc
