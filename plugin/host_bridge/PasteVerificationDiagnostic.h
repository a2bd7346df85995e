#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

// Why a paste counted as delivered or not, handed to the host as the runtime
// class "PasteVerificationDiagnostic". Immutable.
class PasteVerificationDiagnostic final : public platform::runtime::Object {
 public:
  struct Fields {
    std::string reason;
    std::string role;
    std::string subrole;
    bool snapshotHadError = false;
    bool processIDMatched = false;
    bool hadBeforeEvidence = false;
    bool operator==(const Fields&) const = default;
  };

  // The designated initialiser; the plain one is unavailable to the host.
  static std::shared_ptr<PasteVerificationDiagnostic> make(Fields fields);
  // Registered on first use with its property selectors.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  const Fields& fields() const { return fields_; }

  PasteVerificationDiagnostic(std::shared_ptr<platform::runtime::Class> cls, Fields fields);

 private:
  const Fields fields_;
};

}  // namespace earlink
