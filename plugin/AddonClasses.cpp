/*
 * Maps a class name from the host to a runtime class, but only for the six names in the allow
 * list. The first accepted lookup registers every host-visible class once, under std::call_once.
 * Later lookups go straight to the runtime's own name table. An unknown name is turned away before
 * registration runs, so it never triggers registration.
 */
#include <algorithm>
#include <array>
#include <mutex>

#include "SPPBridgeClient/MacSPPXPCBridge.h"
#include "plugin/AddonEntry.h"
#include "plugin/host_bridge/MacBridge.h"
#include "plugin/host_bridge/MacUpdater.h"
#include "plugin/host_bridge/PasteVerificationDiagnostic.h"
#include "plugin/host_bridge/TextFieldInfo.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelController.h"
#include "platform/runtime/Runtime.h"

namespace earlink::addon {
namespace {

// The names the host may create or receive; registerHostVisibleClasses()
// registers the class behind each of them.
constexpr std::array<std::string_view, 6> kHostVisibleClassNames = {
    "MacBridge", "GlobalRecordingIndicatorPanelController", "MacUpdater", "MacSPPXPCBridge",
    "TextFieldInfo", "PasteVerificationDiagnostic",
};

void registerHostVisibleClasses() {
  MacBridge::runtimeClass();
  GlobalRecordingIndicatorPanelController::runtimeClass();
  MacUpdater::runtimeClass();
  earlink::bridge::MacSPPXPCBridge::runtimeClass();
  TextFieldInfo::runtimeClass();
  PasteVerificationDiagnostic::runtimeClass();
}

}  // namespace

const platform::runtime::Class* classNamed(std::string_view name) {
  // A name outside the list answers nullptr, even when the runtime knows a class by that name.
  if (std::find(kHostVisibleClassNames.begin(), kHostVisibleClassNames.end(), name) == kHostVisibleClassNames.end()) {
    return nullptr;
  }
  static std::once_flag registered;
  // Registration must come before the runtime lookup below. call_once makes concurrent first
  // callers wait until it is done.
  std::call_once(registered, registerHostVisibleClasses);
  return platform::runtime::classNamed(name).get();
}

}  // namespace earlink::addon
