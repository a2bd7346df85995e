/*
 * Builds a class from its definition by moving its parts in and entering each method that has an
 * implementation into the selector table.
 */
#include "platform/runtime/Class.h"

#include <utility>

namespace platform::runtime {

Class::Class(Key, ClassDefinition definition)
    : name_(std::move(definition.name)),
      superclass_(std::move(definition.superclass)),
      protocols_(std::move(definition.protocols)),
      init_(std::move(definition.init)) {
  for (auto& method : definition.methods) {
    if (!method.implementation) continue;
    auto entry =
        std::make_shared<Method>(method.selector, std::move(method.typeEncoding), std::move(method.implementation));
    // try_emplace keeps the first method of a duplicated selector.
    methods_.try_emplace(std::move(method.selector), std::move(entry));
  }
}

}  // namespace platform::runtime
