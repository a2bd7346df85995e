#pragma once

#include <string_view>

// The lookup behind desk_shell_addon_class_named: the runtime class of a
// host-visible class name, or nullptr. Host-visible classes join this list as
// their components land.
namespace earlink::addon {

const void* classNamed(std::string_view name);

}  // namespace earlink::addon
