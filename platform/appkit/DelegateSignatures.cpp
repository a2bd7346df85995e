/*
 * Reports a receiver that answers a typed selector with a mismatched implementation: it logs the
 * class and selector, flushes so the line is written, then aborts.
 */
#include "platform/appkit/DelegateSignatures.h"

#include <cstdlib>

#include "platform/foundation/Log.h"

namespace platform::detail {

void signatureMismatch(const runtime::Object& receiver, std::string_view selector) {
  nslog("*** -[{} {}]: answered through an implementation of another signature than its senders use",
        runtime::className(receiver), selector);
  log::flush();
  std::abort();
}

}  // namespace platform::detail
