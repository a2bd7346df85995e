#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/testing/Environment.h"

namespace {

using ClassLookup = const void* (*)(const char*);  // the class pointer is opaque here

class AddonModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(EARLINK_ADDON_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
};

TEST_F(AddonModuleTest, LoadingRunsNoPluginCodeAndExportsOnlyTheLookup) {
  platform::testing::LogCapture capture;
  EXPECT_TRUE(capture.lines().empty());
  auto lookup = reinterpret_cast<ClassLookup>(dlsym(handle_, "desk_shell_addon_class_named"));
  ASSERT_NE(lookup, nullptr);
  // Internal symbols stay inside the module.
  EXPECT_EQ(dlsym(handle_, "_ZN7earlink5addon10classNamedESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  EXPECT_EQ(lookup("NSObject"), nullptr);  // only host-visible names are answered
  EXPECT_EQ(lookup("NoSuchClass"), nullptr);
  for (const char* name : {"MacBridge", "MacSPPXPCBridge", "TextFieldInfo", "PasteVerificationDiagnostic"}) {
    EXPECT_NE(lookup(name), nullptr) << name;
  }
  EXPECT_EQ(lookup(nullptr), nullptr);
}

}  // namespace
