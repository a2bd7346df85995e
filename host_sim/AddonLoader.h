#pragma once

#include <string>

namespace platform::runtime {
class Class;
}

// Loads the plug-in module the way the host application does: dlopen from the
// folder the host's executable lives in, then the one exported lookup.
class AddonLoader {
 public:
  using ClassLookup = const platform::runtime::Class* (*)(const char*);

  // False with `error()` set when the module or its entry point is missing.
  bool load();
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  const platform::runtime::Class* classNamed(const char* name) const { return lookup_ ? lookup_(name) : nullptr; }

 private:
  std::string path_;
  std::string error_;
  void* handle_ = nullptr;
  ClassLookup lookup_ = nullptr;
};
