/*
 * Converts between the bare integer the host receives and the outcome enum, and gives each case a
 * fixed text label.
 */
#include "plugin/host_bridge/PasteDeliveryOutcome.h"

namespace earlink {

std::optional<PasteDeliveryOutcome> pasteDeliveryOutcomeFromRaw(std::int64_t raw) {
  // The range check relies on the cases being contiguous from 0 to 4; for example, -1 or 5 gives
  // none.
  if (raw < rawValue(PasteDeliveryOutcome::delivered) || raw > rawValue(PasteDeliveryOutcome::busy)) {
    return std::nullopt;
  }
  return static_cast<PasteDeliveryOutcome>(raw);
}

std::string_view label(PasteDeliveryOutcome outcome) {
  switch (outcome) {
    case PasteDeliveryOutcome::delivered: return "delivered";
    case PasteDeliveryOutcome::notRequested: return "not_requested";
    case PasteDeliveryOutcome::unverified: return "unverified";
    case PasteDeliveryOutcome::blocked: return "blocked";
    case PasteDeliveryOutcome::busy: return "busy";
  }
  // This is reached only by a value outside the named cases.
  return "";
}

}  // namespace earlink
