#pragma once

#include <memory>
#include <string>

#include "platform/xpc/Link.h"

namespace platform::xpc::detail {

struct ServiceConnectResult {
  std::shared_ptr<Link> link;
  // Why there is no link.
  std::string error;
};

// A new link to the service of that name: an in-process service installed
// through sim::XPCServices when there is one, otherwise the service
// executable, started on demand.
ServiceConnectResult connectToService(const std::string& serviceName);

}  // namespace platform::xpc::detail
