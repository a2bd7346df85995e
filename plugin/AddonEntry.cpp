// The plug-in's only exported symbol. Loading the module runs none of its
// code; the host reaches everything through this lookup, which registers the
// host-visible classes with the object runtime on its first call.
#include "plugin/AddonEntry.h"

#include <string_view>

extern "C" __attribute__((visibility("default"))) const void* desk_shell_addon_class_named(const char* name) {
  if (name == nullptr) return nullptr;
  return earlink::addon::classNamed(std::string_view(name));
}
