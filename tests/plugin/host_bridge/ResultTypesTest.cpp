/*
 * Checks the small value types the host bridge returns: the text of TextFieldInfo's description,
 * URL host extraction, reading TextFieldInfo and PasteVerificationDiagnostic through runtime
 * dispatch, the raw values and labels of paste outcomes, the cursor-context limits and the
 * UnicodeText helpers. Each test builds its values directly and compares them with literal
 * expectations. The only ordering rule is in the runtime test, which registers both classes before
 * it looks them up by name.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/CursorContextLimits.h"
#include "plugin/host_bridge/PasteDeliveryOutcome.h"
#include "plugin/host_bridge/PasteVerificationDiagnostic.h"
#include "plugin/host_bridge/TextFieldInfo.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;

TEST(ResultTypesTest, PermissionDeniedDescription) {
  auto info = TextFieldInfo::permissionDenied();
  EXPECT_EQ(info->description(),
            "App: \nRole: \nTextChars: 0\nSelectedChars: 0\nCursorPosition: 0\nIsEditable: false\nURLHost: \n"
            "Error: Optional(\"Accessibility permission not granted.\")");
  // The field holds -1 as a marker while the description prints TextChars: 0, so the printed count
  // does not come straight from this field.
  EXPECT_EQ(info->fields().totalCharacterCount, -1);
}

TEST(ResultTypesTest, DescriptionCountsCharactersAndShowsOnlyTheURLHost) {
  TextFieldInfo::Fields fields;
  fields.text = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // woman technologist: three scalars, one character
  fields.selectedText = "e\xCC\x81x";                               // e + combining acute, x
  fields.cursorPosition = 5;
  fields.hostingAppBundleID = "com.google.Chrome";
  fields.role = "AXTextArea";
  fields.isEditable = true;
  fields.browserURL = "https://user@docs.example.com:8443/d/1?x#y";
  auto info = TextFieldInfo::make(fields);
  // Counts are user-perceived characters, not scalars or bytes. The three-scalar emoji counts as
  // 1, and e plus a combining accent plus x counts as 2. The host keeps only docs.example.com and
  // drops the user, port, path, query and fragment.
  EXPECT_EQ(info->description(),
            "App: com.google.Chrome\nRole: AXTextArea\nTextChars: 1\nSelectedChars: 2\nCursorPosition: 5\n"
            "IsEditable: true\nURLHost: docs.example.com\nError: nil");
}

TEST(ResultTypesTest, URLHostTable) {
  // A host is returned only for a scheme followed by an authority. A bare domain, mailto, a file
  // URL with an empty host, a URL with a space and a scheme starting with a digit all give "".
  // Case is kept, and the IPv6 brackets are removed.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"not a url", ""},
      {"example.com/path", ""},
      {"mailto:someone@example.com", ""},
      {"file:///Users/me/a.html", ""},
      {"https://Example.COM", "Example.COM"},
      {"http://[::1]:8080/", "::1"},
      {"https://a.b/c d", ""},
      {"1http://x.y/", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(urlHost(url), host) << url;
}

TEST(ResultTypesTest, HostReadsBothClassesThroughTheRuntime) {
  // Registered first: the two sides of a comparison are evaluated in no set order.
  const auto& textFieldInfoClass = TextFieldInfo::runtimeClass();
  const auto& diagnosticClass = PasteVerificationDiagnostic::runtimeClass();
  ASSERT_EQ(rt::classNamed("TextFieldInfo"), textFieldInfoClass);
  ASSERT_EQ(rt::classNamed("PasteVerificationDiagnostic"), diagnosticClass);
  EXPECT_TRUE(rt::isSubclassOf(*TextFieldInfo::runtimeClass(), *rt::rootClass()));

  auto info = TextFieldInfo::permissionDenied();
  EXPECT_EQ(rt::send<std::string>(info, "text"), "");
  // The -1 marker also comes back unchanged through dispatch, not only through fields().
  EXPECT_EQ(rt::send<std::int64_t>(info, "totalCharacterCount"), -1);
  EXPECT_EQ(rt::send<bool>(info, "isEditable"), false);
  EXPECT_EQ(rt::send<std::optional<std::string>>(info, "error"),
            std::optional<std::string>("Accessibility permission not granted."));
  // Dispatching "description" must give the same text as the C++ method.
  EXPECT_EQ(rt::send<std::string>(info, "description"), info->description());

  // The fields are positional. Only reason, role, hadBeforeEvidence and snapshotHadError are
  // checked.
  auto diagnostic = PasteVerificationDiagnostic::make({"requested_by_text_target", "AXTextField", "", false, true, true});
  EXPECT_EQ(rt::send<std::string>(diagnostic, "reason"), "requested_by_text_target");
  EXPECT_EQ(rt::send<std::string>(diagnostic, "role"), "AXTextField");
  EXPECT_EQ(rt::send<bool>(diagnostic, "hadBeforeEvidence"), true);
  EXPECT_EQ(rt::send<bool>(diagnostic, "snapshotHadError"), false);
}

TEST(ResultTypesTest, OutcomesFromRawAndLabels) {
  // Raw values 0 to 4 must round-trip through rawValue and map to these labels. Values just
  // outside the range, 5 and -1, give an empty optional.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "delivered"}, {1, "not_requested"}, {2, "unverified"}, {3, "blocked"}, {4, "busy"}};
  for (const auto& [raw, text] : cases) {
    auto outcome = pasteDeliveryOutcomeFromRaw(raw);
    ASSERT_TRUE(outcome) << raw;
    EXPECT_EQ(rawValue(*outcome), raw);
    EXPECT_EQ(label(*outcome), text);
  }
  EXPECT_FALSE(pasteDeliveryOutcomeFromRaw(5));
  EXPECT_FALSE(pasteDeliveryOutcomeFromRaw(-1));
  // These sizes are pinned here, so changing a limit means changing this test as well.
  EXPECT_EQ(CursorContextLimits::sideUTF16Units, 2048);
  EXPECT_EQ(CursorContextLimits::selectionUTF16Units, 8192);
  EXPECT_EQ(CursorContextLimits::exactValueUTF16Threshold, 16384);
}

TEST(ResultTypesTest, UnicodeTextTrimsUnicodeWhiteSpace) {
  // The trim removes no-break space, tab, paragraph separator, CR, LF and ideographic space. The
  // next two lines show that an all-space string becomes empty and that an inner space stays.
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(u"\u00A0\t Label\u2029\r\n\u3000"), u"Label");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(u" \n "), u"");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(u"a b"), u"a b");
  EXPECT_EQ(UnicodeText::toUTF8(UnicodeText::toUTF16("h\xC3\xA9")), "h\xC3\xA9");
  // A CRLF pair is one character, not two.
  EXPECT_EQ(UnicodeText::characterCount(std::u16string_view(u"\r\n")), 1u);
}

}  // namespace
}  // namespace earlink
