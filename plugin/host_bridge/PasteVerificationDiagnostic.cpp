/*
 * Registers the runtime class "PasteVerificationDiagnostic", with one read-only getter selector
 * per field, and makes instances only through `make` with a filled `Fields`.
 */
#include "plugin/host_bridge/PasteVerificationDiagnostic.h"

#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

// The fields are moved in once and are const from then on, so every getter returns what was passed
// at creation.
PasteVerificationDiagnostic::PasteVerificationDiagnostic(std::shared_ptr<rt::Class> cls, Fields fields)
    : Object(std::move(cls)), fields_(std::move(fields)) {}

// Every instance uses the one registered class.
std::shared_ptr<PasteVerificationDiagnostic> PasteVerificationDiagnostic::make(Fields fields) {
  return std::make_shared<PasteVerificationDiagnostic>(runtimeClass(), std::move(fields));
}

const std::shared_ptr<rt::Class>& PasteVerificationDiagnostic::runtimeClass() {
  // Each getter reads its value from `fields_`. "@16@0:8" marks an object return and "c16@0:8" a
  // char return, the encoding the runtime uses for the three flags.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "PasteVerificationDiagnostic",
      .superclass = rt::rootClass(),
      .protocols = {},
      .methods =
          {
              rt::fieldGetter<PasteVerificationDiagnostic>("reason", "@16@0:8", [](const Fields& f) { return f.reason; }),
              rt::fieldGetter<PasteVerificationDiagnostic>("role", "@16@0:8", [](const Fields& f) { return f.role; }),
              rt::fieldGetter<PasteVerificationDiagnostic>("subrole", "@16@0:8", [](const Fields& f) { return f.subrole; }),
              rt::fieldGetter<PasteVerificationDiagnostic>("snapshotHadError", "c16@0:8", [](const Fields& f) { return f.snapshotHadError; }),
              rt::fieldGetter<PasteVerificationDiagnostic>("processIDMatched", "c16@0:8", [](const Fields& f) { return f.processIDMatched; }),
              rt::fieldGetter<PasteVerificationDiagnostic>("hadBeforeEvidence", "c16@0:8", [](const Fields& f) { return f.hadBeforeEvidence; }),
          },
      .init = {},
  });
  return cls;
}

}  // namespace earlink
