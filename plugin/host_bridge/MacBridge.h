#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Object.h"
#include "plugin/host_bridge/AccessibilitySupport.h"
#include "plugin/host_bridge/MacBridgeProtocol.h"
#include "plugin/host_bridge/PasteOperation.h"
#include "plugin/hotkey/GlobalHotkeyEventTap.h"

namespace platform::runtime {
class Class;
}

namespace earlink {

// The plug-in's main entry for the host: Accessibility trust, the frontmost
// process, text insertion at the cursor, the global hotkey service behind the
// host's JSON-and-blocks interface, and the mail application. Main thread
// only, except that the hotkey service shares itself with its tap thread.
class MacBridge final : public platform::runtime::Object, public MacBridgeProtocol {
 public:
  // `accessibility` is the process-wide support unless a test brings its own.
  static std::shared_ptr<MacBridge> make(
      std::shared_ptr<AccessibilitySupport> accessibility = AccessibilitySupport::shared());
  // "MacBridge", registered on first use; its plain initialiser makes a bridge.
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  ~MacBridge() override;

  bool isAvailable() override;
  std::optional<int> frontmostAppPID() override;
  void requestAccessibilityPermission() override;
  void insertTextAtCursor(std::string text, std::optional<int> dictationTargetPID,
                          InsertCompletion completion) override;
  void queryFocusedTextField(TextFieldCompletion completion) override;
  void collectVisibleWindowText(LinesCompletion completion) override;
  bool startGlobalHotkeyServiceWithConfiguration(platform::plist::Bytes configuration, DataHandler eventHandler,
                                                 DataHandler healthHandler) override;
  void updateGlobalHotkeyConfiguration(platform::plist::Bytes configuration) override;
  void stopGlobalHotkeyService() override;
  bool openDefaultMailApp() override;

  // The insertion in progress, if any.
  const std::shared_ptr<PasteOperation>& activePasteOperation() const { return activePasteOperation_; }
  // Clears the field when it still holds `operation`.
  void clearActivePasteOperation(const PasteOperation& operation);

  struct Key {
   private:
    Key() = default;
    friend class MacBridge;
  };
  MacBridge(Key, std::shared_ptr<AccessibilitySupport> accessibility);

 private:
  void observeSystemWake();

  const std::shared_ptr<GlobalHotkeyEventTap> globalHotkeyEventTap_;
  const std::shared_ptr<AccessibilitySupport> accessibility_;
  std::optional<platform::NotificationCenter::Token> systemWakeObserver_;
  std::shared_ptr<PasteOperation> activePasteOperation_;
};

}  // namespace earlink
