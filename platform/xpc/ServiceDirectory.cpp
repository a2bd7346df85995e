/*
 * Finds the absolute path of a named service's executable. Entries in the override variable are
 * checked first. Otherwise the service's entry in the fixed table is used, looking first beside
 * the loaded module it names and then beside the running executable. A candidate is accepted only
 * if it is an existing, executable regular file.
 */
#include "platform/xpc/ServiceDirectory.h"

#include <array>
#include <cstdlib>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::xpc {
namespace {

constexpr std::array<ServiceDirectory::Entry, 1> kServices = {{
    {"co.orvane.companion.ear-link-relay", "EarLinkRelay", "desk_shell_addon.so"},
}};

// A relative path such as "bin/x" is rejected by the leading '/' check before any stat() call.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the last path component is compared, and returning 1 stops the walk, so the first matching
// module reported wins. Objects with no name are skipped. The result is empty when nothing
// matches.
std::string folderOfLoadedModule(std::string_view fileName) {
  struct Search {
    std::string_view fileName;
    std::string folder;
  } search{fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string path = info->dlpi_name;
        auto slash = path.rfind('/');
        if (slash == std::string::npos || std::string_view(path).substr(slash + 1) != s->fileName) return 0;
        s->folder = path.substr(0, slash);
        return 1;
      },
      &search);
  return search.folder;
}

std::string folderOfExecutable() {
  char buffer[4096];
  // One byte is held back, and the length comes from n because readlink() adds no terminator. On
  // failure the result is empty, which the caller skips.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return folderOf(std::string(buffer, static_cast<std::size_t>(n)));
}

// For "a=/x/a;b=/y/b" and the name "b", the "a" entry is passed over and "/y/b" is returned if it
// is executable. A matching entry that is not executable does not end the scan, and pieces without
// '=' are ignored.
std::optional<std::string> fromOverride(std::string_view serviceName) {
  const char* value = std::getenv(ServiceDirectory::kOverrideVariable);
  if (!value) return std::nullopt;
  std::string_view rest = value;
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || entry.substr(0, eq) != serviceName) continue;
    std::string path(entry.substr(eq + 1));
    if (isExecutableFile(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ServiceDirectory::executablePath(std::string_view serviceName) {
  if (auto path = fromOverride(serviceName)) return path;
  for (const Entry& entry : kServices) {
    if (entry.serviceName != serviceName) continue;
    // The module's folder is tried before the executable's folder.
    for (const std::string& folder : {folderOfLoadedModule(entry.embeddingModule), folderOfExecutable()}) {
      if (folder.empty()) continue;
      std::string path = folder + "/" + std::string(entry.executableName);
      if (isExecutableFile(path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace platform::xpc
