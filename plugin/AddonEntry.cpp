// The plug-in's only exported symbol.
#include "plugin/AddonEntry.h"

#include <string_view>

extern "C" __attribute__((visibility("default"))) const platform::runtime::Class* desk_shell_addon_class_named(
    const char* name) {
  // A null name answers nullptr instead of becoming a string_view, which would be undefined.
  if (name == nullptr) return nullptr;
  return earlink::addon::classNamed(std::string_view(name));
}
