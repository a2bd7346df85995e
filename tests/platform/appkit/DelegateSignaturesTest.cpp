/*
 * Tests typed delegate signatures, with kWindowShouldClose as the main case. send returns the
 * delegate's answer when the selector is implemented with the matching signature. It returns
 * nothing when the method is absent or the receiver is nil. It stops the process with a message
 * naming the class and selector when the implementation has another signature. The death tests use
 * the threadsafe style, which runs each check in a fresh run of the test binary.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/DelegateSignatures.h"
#include "platform/runtime/Runtime.h"

namespace platform {
namespace {

// Delegate classes with the selector implemented right, wrongly, or not.
std::shared_ptr<runtime::Class> delegateClass(const char* name, runtime::Imp shouldClose) {
  // The method is added only when an implementation is given. Every class gets the same type
  // string, so only the implementation's own signature differs.
  std::vector<runtime::MethodDefinition> methods;
  if (shouldClose) methods.push_back({"windowShouldClose:", shouldClose, "c24@0:8@16"});
  return runtime::registerClass({.name = name, .methods = methods});
}

TEST(DelegateSignaturesTest, MatchingSignatureAnswersAndAMissingMethodAnswersNothing) {
  auto good = std::make_shared<runtime::Object>(delegateClass(
      "SignaturesTestGood", kWindowShouldClose.implementation([](runtime::Object&, const runtime::Id&) { return false; })));
  auto none = std::make_shared<runtime::Object>(delegateClass("SignaturesTestNone", nullptr));
  EXPECT_EQ(kWindowShouldClose.send(*good, nullptr), std::optional<bool>(false));
  EXPECT_EQ(kWindowShouldClose.send(*none, nullptr), std::nullopt);
  // A nil receiver answers nothing rather than failing.
  EXPECT_EQ(kWindowShouldClose.send(runtime::Id(), nullptr), std::nullopt);
}

TEST(DelegateSignaturesDeathTest, AnotherSignatureStopsTheProcessLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    runtime::Imp implementation;
  };
  // There are three wrong shapes: an int result, a missing sender argument, and no result at all.
  const Case cases[] = {
      {"SignaturesTestIntResult", runtime::implementationWithBlock([](runtime::Object&, runtime::Id) { return 1; })},
      {"SignaturesTestNoArgument", runtime::implementationWithBlock([](runtime::Object&) { return true; })},
      {"SignaturesTestVoid", runtime::implementationWithBlock([](runtime::Object&, runtime::Id) {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrong = std::make_shared<runtime::Object>(delegateClass(c.name, c.implementation));
    // The death message is a regular expression, so the brackets around class and selector are
    // escaped.
    EXPECT_DEATH(kWindowShouldClose.send(*wrong, nullptr),
                 std::string("-\\[") + c.name + " windowShouldClose:\\]: answered through an implementation");
    // Calling a kept implementation is checked the same way.
    EXPECT_DEATH(kWindowShouldClose.call(c.implementation, *wrong, nullptr), "another signature");
  }
}

TEST(DelegateSignaturesDeathTest, AReopenHandlerWithoutTheFlagIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The implementation lacks the hasVisibleWindows flag and has an empty type string, and sending
  // with the flag is still caught.
  auto wrong = std::make_shared<runtime::Object>(runtime::registerClass(
      {.name = "SignaturesTestReopen",
       .methods = {{"applicationShouldHandleReopen:hasVisibleWindows:",
                    runtime::implementationWithBlock([](runtime::Object&, runtime::Id) { return true; }), ""}}}));
  EXPECT_DEATH(kApplicationShouldHandleReopen.send(*wrong, nullptr, true), "applicationShouldHandleReopen");
}

}  // namespace
}  // namespace platform
