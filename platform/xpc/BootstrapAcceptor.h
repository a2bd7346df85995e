#pragma once

#include <memory>
#include <string>

namespace platform::xpc {
class Listener;
}

namespace platform::xpc::detail {

// The service end of the launcher's bootstrap channel: receives each new
// connection's socket and offers it to the service listener.
class BootstrapAcceptor {
 public:
  // The channel the launcher handed this process, or nullptr when it was not
  // started by a launcher. Takes the setting out of the environment so that
  // no child of the service inherits it.
  static std::unique_ptr<BootstrapAcceptor> takeFromEnvironment();

  const std::string& serviceName() const { return serviceName_; }
  // Starts receiving; the acceptor ends with the channel.
  void start(std::shared_ptr<Listener> listener);

  // Only takeFromEnvironment() can name the key.
  class Key {
    Key() = default;
    friend class BootstrapAcceptor;
  };
  BootstrapAcceptor(Key, int fd, std::string serviceName) : fd_(fd), serviceName_(std::move(serviceName)) {}

 private:
  static void run(int fd, std::shared_ptr<Listener> listener);

  int fd_;
  std::string serviceName_;
};

}  // namespace platform::xpc::detail
