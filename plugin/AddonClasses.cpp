#include "plugin/AddonEntry.h"

namespace earlink::addon {

const void* classNamed(std::string_view) {
  // No host-visible class has landed yet.
  return nullptr;
}

}  // namespace earlink::addon
