#pragma once

#include <string_view>

namespace platform::runtime {
class Class;
}

// The lookup behind desk_shell_addon_class_named: the runtime class of a
// host-visible class name, or nullptr. The first call registers the
// host-visible classes with the object runtime; loading the module runs
// nothing.
namespace earlink::addon {

const platform::runtime::Class* classNamed(std::string_view name);

}  // namespace earlink::addon
