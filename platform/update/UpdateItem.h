#pragma once

#include <string>

namespace platform::update {

// One version the feed offers.
struct UpdateItem {
  std::string version;
  std::string channel;  // empty: the default channel
  bool operator==(const UpdateItem&) const = default;
};

// The kind of check an update cycle ran.
enum class UpdateCheck {
  updates,              // asked for by the user
  updatesInBackground,  // scheduled
};

}  // namespace platform::update
