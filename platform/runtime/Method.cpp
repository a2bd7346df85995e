/*
 * Builds a method-table entry, moving the selector, type encoding and implementation into their
 * fields.
 */
#include "platform/runtime/Method.h"

#include <utility>

namespace platform::runtime {

Method::Method(std::string selector, std::string typeEncoding, Imp implementation)
    : selector_(std::move(selector)),
      typeEncoding_(std::move(typeEncoding)),
      implementation_(std::move(implementation)) {}

}  // namespace platform::runtime
