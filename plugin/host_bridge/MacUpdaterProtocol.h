#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the host application sees of MacUpdater: the runtime class
// "MacUpdater" adopts "MacUpdaterProtocol" (which inherits "NSObject"). The
// host calls it on its main thread; its provider and completion blocks are
// called on the update framework's own thread.
namespace earlink {

inline constexpr const char* kMacUpdaterProtocolName = "MacUpdaterProtocol";

class MacUpdaterProtocol {
 public:
  using ChannelsProvider = std::function<std::vector<std::string>()>;
  using FeedURLProvider = std::function<std::optional<std::string>()>;
  using HTTPHeadersProvider = std::function<std::map<std::string, std::string>()>;
  // Whether the check found an update, and an error message or none.
  using UpdateCheckCompletion = std::function<void(bool found, std::optional<std::string> error)>;

  virtual ~MacUpdaterProtocol() = default;

  // "start": the first call starts the updater; later calls do nothing.
  virtual void start() = 0;
  // "checkForUpdates": a check the user asked for.
  virtual void checkForUpdates() = 0;
  // "resetUpdateCycle": only once started.
  virtual void resetUpdateCycle() = 0;
  // "setAllowedChannelsProvider:"
  virtual void setAllowedChannelsProvider(ChannelsProvider provider) = 0;
  // "setUpdateCheckCompletionHandler:"
  virtual void setUpdateCheckCompletionHandler(UpdateCheckCompletion completion) = 0;
  // "setFeedURLProvider:"
  virtual void setFeedURLProvider(FeedURLProvider provider) = 0;
  // "setHTTPHeadersProvider:"
  virtual void setHTTPHeadersProvider(HTTPHeadersProvider provider) = 0;
};

}  // namespace earlink
