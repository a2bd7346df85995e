#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace {

// The names a shared object defines in its dynamic symbol table: what a
// loader could bind other modules' references to, weak symbols included.
std::set<std::string> definedDynamicSymbols(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> file(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  auto at = [&file](std::size_t offset, auto& out) {
    if (offset > file.size() || file.size() - offset < sizeof out) return false;
    std::memcpy(&out, file.data() + offset, sizeof out);
    return true;
  };
  std::set<std::string> names;
  Elf64_Ehdr header{};
  if (!at(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << path << " is not a 64-bit ELF file";
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!at(header.e_shoff + i * header.e_shentsize, sections[i])) return names;
  }
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (strings.sh_offset > file.size() || file.size() - strings.sh_offset < strings.sh_size) continue;
    if (section.sh_entsize < sizeof(Elf64_Sym)) continue;
    for (std::size_t offset = section.sh_entsize; offset + sizeof(Elf64_Sym) <= section.sh_size;
         offset += section.sh_entsize) {
      Elf64_Sym symbol{};
      if (!at(section.sh_offset + offset, symbol)) break;
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
      if (symbol.st_name >= strings.sh_size) continue;
      const char* name = file.data() + strings.sh_offset + symbol.st_name;
      names.emplace(name, strnlen(name, strings.sh_size - symbol.st_name));
    }
  }
  return names;
}

// The exported lookup's own type: a call through any other function type is
// undefined.
using ClassLookup = const platform::runtime::Class* (*)(const char*);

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

TEST(AddonModuleSymbolsTest, TheLookupIsTheOnlyDefinedDynamicSymbol) {
  EXPECT_EQ(definedDynamicSymbols(EARLINK_ADDON_PATH), std::set<std::string>{"desk_shell_addon_class_named"});
}

TEST_F(AddonModuleTest, LoadingRunsNoPluginCodeAndExportsOnlyTheLookup) {
  platform::testing::LogCapture capture;
  EXPECT_TRUE(capture.lines().empty());
  auto lookup = reinterpret_cast<ClassLookup>(dlsym(handle_, "desk_shell_addon_class_named"));
  ASSERT_NE(lookup, nullptr);
  // Internal symbols stay inside the module.
  EXPECT_EQ(dlsym(handle_, "_ZN7earlink5addon10classNamedESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  EXPECT_EQ(lookup("NSObject"), nullptr);  // only host-visible names are answered
  EXPECT_EQ(lookup("NoSuchClass"), nullptr);
  // Registered with the runtime for the menus and Apple events, never created by the host.
  EXPECT_EQ(lookup("QuitCommandOverride"), nullptr);
  for (const char* name : {"MacBridge", "GlobalRecordingIndicatorPanelController", "MacUpdater", "MacSPPXPCBridge",
                           "TextFieldInfo", "PasteVerificationDiagnostic"}) {
    EXPECT_NE(lookup(name), nullptr) << name;
  }
  EXPECT_EQ(lookup(nullptr), nullptr);
}

TEST_F(AddonModuleTest, TheIndicatorControllerIsAnsweredAndItsInternalClassesAreNot) {
  // The host closes the module after its classes were registered and opens
  // it again: the runtime's classes still reach the module's code.
  auto firstLookup = reinterpret_cast<ClassLookup>(dlsym(handle_, "desk_shell_addon_class_named"));
  ASSERT_NE(firstLookup, nullptr);
  ASSERT_NE(firstLookup("MacBridge"), nullptr);
  ASSERT_EQ(dlclose(handle_), 0);
  // Still mapped: otherwise the runtime would call code that is gone, or
  // another module's that took its place.
  void* stillLoaded = dlopen(EARLINK_ADDON_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  EXPECT_NE(stillLoaded, nullptr);
  if (stillLoaded) dlclose(stillLoaded);
  handle_ = dlopen(EARLINK_ADDON_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto lookup = reinterpret_cast<ClassLookup>(dlsym(handle_, "desk_shell_addon_class_named"));
  ASSERT_NE(lookup, nullptr);
  {
    // Everything the controller leaves behind is gone before the module is
    // closed.
    platform::testing::Environment env;
    const auto* cls = lookup("GlobalRecordingIndicatorPanelController");
    ASSERT_NE(cls, nullptr);
    platform::runtime::Id controller = platform::runtime::createInstance(*cls);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(platform::runtime::conformsTo(*controller, "GlobalRecordingIndicatorPanelControllerProtocol"));
    EXPECT_TRUE(platform::runtime::conformsTo(*controller, "NSObject"));
    EXPECT_EQ(platform::runtime::send<std::int64_t>(controller, "state"), std::optional<std::int64_t>(0));
    // Registered with the runtime, so that the simulated AppKit reaches them
    // by selector, yet never created by the host.
    for (const char* name : {"GlobalRecordingIndicatorPanel", "HotkeyIndicatorPillView", "HotkeyIndicatorStatusItem",
                             "HotkeyIndicatorStatusMenu", "HotkeyIndicatorWaveformView", "HotkeyIndicatorSpinnerView",
                             "HotkeyIndicatorLockedControlView", "HotkeyIndicatorConnectedWashView",
                             "MenuInfoRowView"}) {
      EXPECT_NE(platform::runtime::classNamed(name), nullptr) << name;
      EXPECT_EQ(lookup(name), nullptr) << name;
    }
    // Registered when first shown or used.
    for (const char* name : {"HotkeyIndicatorNoticeView", "HotkeyIndicatorDragButton", "HotkeyIndicatorTrackingView",
                             "HotkeyIndicatorTooltipView", "HotkeyIndicatorKeycapView",
                             "HotkeyIndicatorDockingOverlayView", "HotkeyIndicatorSlideAnimation"}) {
      EXPECT_EQ(lookup(name), nullptr) << name;
    }
    controller.reset();
    env.runUntilIdle();
  }
}

}  // namespace
