#pragma once

#include <string>

namespace platform::update {

// The update framework's own error domain and the codes it reports there.
inline constexpr const char* kUpdaterErrorDomain = "platform.update.UpdaterErrorDomain";
// The feed offers nothing newer than the running version.
inline constexpr long kUpdaterErrorNoUpdateFound = 1001;
// A check was asked for before the updater was started.
inline constexpr long kUpdaterErrorNotStarted = 1003;
// The user dismissed the found update instead of installing it.
inline constexpr long kUpdaterErrorInstallationCancelled = 4007;
// The user chose to install the found update later.
inline constexpr long kUpdaterErrorInstallationDeferred = 4008;

// An error as the framework reports it to its delegate.
struct UpdateError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  bool operator==(const UpdateError&) const = default;
};

}  // namespace platform::update
