#include "plugin/host_bridge/PasteVerificationDiagnostic.h"

#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

template <class F>
rt::MethodDefinition getter(std::string selector, std::string encoding, F read) {
  return {std::move(selector),
          rt::implementationWithBlock([read](PasteVerificationDiagnostic& self) { return read(self.fields()); }),
          std::move(encoding)};
}

}  // namespace

PasteVerificationDiagnostic::PasteVerificationDiagnostic(std::shared_ptr<rt::Class> cls, Fields fields)
    : Object(std::move(cls)), fields_(std::move(fields)) {}

std::shared_ptr<PasteVerificationDiagnostic> PasteVerificationDiagnostic::make(Fields fields) {
  return std::make_shared<PasteVerificationDiagnostic>(runtimeClass(), std::move(fields));
}

const std::shared_ptr<rt::Class>& PasteVerificationDiagnostic::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "PasteVerificationDiagnostic",
      .superclass = rt::rootClass(),
      .protocols = {},
      .methods =
          {
              getter("reason", "@16@0:8", [](const Fields& f) { return f.reason; }),
              getter("role", "@16@0:8", [](const Fields& f) { return f.role; }),
              getter("subrole", "@16@0:8", [](const Fields& f) { return f.subrole; }),
              getter("snapshotHadError", "c16@0:8", [](const Fields& f) { return f.snapshotHadError; }),
              getter("processIDMatched", "c16@0:8", [](const Fields& f) { return f.processIDMatched; }),
              getter("hadBeforeEvidence", "c16@0:8", [](const Fields& f) { return f.hadBeforeEvidence; }),
          },
      .init = {},
  });
  return cls;
}

}  // namespace earlink
