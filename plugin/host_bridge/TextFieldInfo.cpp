#include "plugin/host_bridge/TextFieldInfo.h"

#include <cctype>

#include "platform/runtime/Runtime.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

bool isSchemeCharacter(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

}  // namespace

std::string urlHost(const std::string& url) {
  // A URL with a host: scheme ":" "//" authority, nothing a URL may not hold.
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      return "";
    }
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeCharacter(url[i], i == 0)) return "";
  }
  if (url.compare(colon + 1, 2, "//") != 0) return "";
  const std::size_t start = colon + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  if (std::size_t port = authority.find(':'); port != std::string::npos) authority.erase(port);
  return authority;
}

TextFieldInfo::TextFieldInfo(std::shared_ptr<rt::Class> cls, Fields fields)
    : Object(std::move(cls)), fields_(std::move(fields)) {}

std::shared_ptr<TextFieldInfo> TextFieldInfo::make(Fields fields) {
  return std::make_shared<TextFieldInfo>(runtimeClass(), std::move(fields));
}

std::shared_ptr<TextFieldInfo> TextFieldInfo::permissionDenied() {
  Fields fields;
  fields.error = "Accessibility permission not granted.";
  return make(std::move(fields));
}

const std::shared_ptr<rt::Class>& TextFieldInfo::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "TextFieldInfo",
      .superclass = rt::rootClass(),
      .protocols = {},
      .methods =
          {
              rt::fieldGetter<TextFieldInfo>("text", "@16@0:8", [](const Fields& f) { return f.text; }),
              rt::fieldGetter<TextFieldInfo>("cursorPosition", "q16@0:8", [](const Fields& f) { return f.cursorPosition; }),
              rt::fieldGetter<TextFieldInfo>("hostingAppBundleID", "@16@0:8", [](const Fields& f) { return f.hostingAppBundleID; }),
              rt::fieldGetter<TextFieldInfo>("textBeforeCursor", "@16@0:8", [](const Fields& f) { return f.textBeforeCursor; }),
              rt::fieldGetter<TextFieldInfo>("selectedText", "@16@0:8", [](const Fields& f) { return f.selectedText; }),
              rt::fieldGetter<TextFieldInfo>("textAfterCursor", "@16@0:8", [](const Fields& f) { return f.textAfterCursor; }),
              rt::fieldGetter<TextFieldInfo>("isEditable", "c16@0:8", [](const Fields& f) { return f.isEditable; }),
              rt::fieldGetter<TextFieldInfo>("role", "@16@0:8", [](const Fields& f) { return f.role; }),
              rt::fieldGetter<TextFieldInfo>("browserURL", "@16@0:8", [](const Fields& f) { return f.browserURL; }),
              rt::fieldGetter<TextFieldInfo>("readMethod", "@16@0:8", [](const Fields& f) { return f.readMethod; }),
              rt::fieldGetter<TextFieldInfo>("selectionWasTruncated", "c16@0:8", [](const Fields& f) { return f.selectionWasTruncated; }),
              rt::fieldGetter<TextFieldInfo>("totalCharacterCount", "q16@0:8", [](const Fields& f) { return f.totalCharacterCount; }),
              rt::fieldGetter<TextFieldInfo>("error", "@16@0:8", [](const Fields& f) { return f.error; }),
              {"description", rt::implementationWithBlock([](TextFieldInfo& self) { return self.description(); }),
               "@16@0:8"},
          },
      .init = {},
  });
  return cls;
}

std::string TextFieldInfo::description() const {
  std::string out;
  out += "App: " + fields_.hostingAppBundleID + "\n";
  out += "Role: " + fields_.role + "\n";
  out += "TextChars: " + std::to_string(UnicodeText::characterCount(std::string_view(fields_.text))) + "\n";
  out += "SelectedChars: " + std::to_string(UnicodeText::characterCount(std::string_view(fields_.selectedText))) + "\n";
  out += "CursorPosition: " + std::to_string(fields_.cursorPosition) + "\n";
  out += std::string("IsEditable: ") + (fields_.isEditable ? "true" : "false") + "\n";
  out += "URLHost: " + urlHost(fields_.browserURL) + "\n";
  out += "Error: " + (fields_.error ? "Optional(\"" + *fields_.error + "\")" : std::string("nil"));
  return out;
}

}  // namespace earlink
