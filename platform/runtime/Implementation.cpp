#include "platform/runtime/Implementation.h"

namespace platform::runtime {

// Out of line so that the type's vtable and type information live in the
// runtime library, shared by the host, the plug-in and the frameworks.
Implementation::~Implementation() = default;

}  // namespace platform::runtime
