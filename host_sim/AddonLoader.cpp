/*
 * Finds the plug-in module next to the running executable and opens it with every symbol bound at
 * once. It then resolves the one class-lookup entry point and records why either step failed.
 */
#include "host_sim/AddonLoader.h"

#include <dlfcn.h>
#include <filesystem>

bool AddonLoader::load() {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  path_ = (exe.parent_path() / "desk_shell_addon.so").string();
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    // dlerror can return null, so a fixed message is used in that case.
    error_ = why ? why : "dlopen failed";
    return false;
  }
  lookup_ = reinterpret_cast<ClassLookup>(dlsym(handle_, "desk_shell_addon_class_named"));
  if (!lookup_) {
    error_ = "desk_shell_addon_class_named is not exported";
    return false;
  }
  return true;
}
