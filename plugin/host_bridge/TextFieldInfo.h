#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

// The answer to a focused-field query, handed to the host as the runtime
// class "TextFieldInfo". Immutable; positions and lengths in UTF-16 units;
// strings are UTF-8 and never absent except `error`.
class TextFieldInfo final : public platform::runtime::Object {
 public:
  struct Fields {
    std::string text;
    std::int64_t cursorPosition = 0;
    std::string hostingAppBundleID;
    std::string textBeforeCursor;
    std::string selectedText;
    std::string textAfterCursor;
    bool isEditable = false;
    std::string role;
    std::string browserURL;
    std::string readMethod;
    bool selectionWasTruncated = false;
    std::int64_t totalCharacterCount = -1;
    std::optional<std::string> error;
    bool operator==(const Fields&) const = default;
  };

  // The designated initialiser; the plain one is unavailable to the host.
  static std::shared_ptr<TextFieldInfo> make(Fields fields);
  // What the host gets when the process is not trusted for Accessibility.
  static std::shared_ptr<TextFieldInfo> permissionDenied();

  // Registered on first use with its property selectors and "description".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();

  const Fields& fields() const { return fields_; }
  // Eight lines: app, role, character counts, cursor, editability, the URL's
  // host and the error; never the texts themselves.
  std::string description() const;

  TextFieldInfo(std::shared_ptr<platform::runtime::Class> cls, Fields fields);

 private:
  const Fields fields_;
};

// The host part of `url` when it parses as a URL that has one, else "".
std::string urlHost(const std::string& url);

}  // namespace earlink
