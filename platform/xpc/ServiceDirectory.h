#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::xpc {

// Where the executable of a named service lives: beside the module that
// embeds it, as a bundle would carry it, or beside the calling executable.
//
// Platform configuration (not the system's): PLATFORM_XPC_SERVICES holds
// "name=/absolute/path" entries separated by ';' that take precedence, so
// tests can point a service name at an executable of their own.
class ServiceDirectory {
 public:
  static constexpr const char* kOverrideVariable = "PLATFORM_XPC_SERVICES";

  struct Entry {
    std::string_view serviceName;
    std::string_view executableName;
    // File name of the loaded module the executable sits beside.
    std::string_view embeddingModule;
  };

  // The absolute path of an existing executable, or nullopt.
  static std::optional<std::string> executablePath(std::string_view serviceName);
};

}  // namespace platform::xpc
