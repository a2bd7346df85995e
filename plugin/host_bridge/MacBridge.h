#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Object.h"
#include "plugin/host_bridge/AccessibilitySupport.h"
#include "plugin/host_bridge/MacBridgeProtocol.h"
#include "plugin/host_bridge/PasteOperation.h"
#include "plugin/hotkey/GlobalHotkeyEventTap.h"

namespace platform::runtime {
class Class;
}
namespace platform {
class Window;
}

namespace earlink {

class FullScreenTitlebarClickForwarder;
class HomeWindowCloseOverride;
class LeftoverNestedSheetCloser;
class QuitCommandOverride;

// The plug-in's main entry for the host: Accessibility trust, the frontmost
// process, text insertion at the cursor, the global hotkey service behind the
// host's JSON-and-blocks interface, the window and quit overrides (each
// installed once and kept for the bridge's life), activation and the home
// window, and the mail application. Main thread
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
  void excludeAppWindowsFromWindowsMenu() override;
  void activateApp() override;
  void overrideQuitCommand(QuitRequestHandler handler) override;
  void hideHomeWindowInsteadOfClosing() override;
  void closeLeftoverNestedSheets() override;
  void forwardFullScreenTitlebarClicks() override;
  void showHomeWindow() override;
  bool openDefaultMailApp() override;

  // The overrides once installed.
  const std::shared_ptr<QuitCommandOverride>& quitCommandOverride() const { return quitCommandOverride_; }
  const std::shared_ptr<HomeWindowCloseOverride>& homeWindowCloseOverride() const { return homeWindowCloseOverride_; }
  const std::shared_ptr<LeftoverNestedSheetCloser>& leftoverNestedSheetCloser() const {
    return leftoverNestedSheetCloser_;
  }
  const std::shared_ptr<FullScreenTitlebarClickForwarder>& fullScreenTitlebarClickForwarder() const {
    return fullScreenTitlebarClickForwarder_;
  }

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
  static void excludeFromWindowsMenu(const std::shared_ptr<platform::Window>& window);

  const std::shared_ptr<GlobalHotkeyEventTap> globalHotkeyEventTap_;
  const std::shared_ptr<AccessibilitySupport> accessibility_;
  std::vector<platform::NotificationCenter::Token> windowsMenuExclusionObservers_;
  std::shared_ptr<QuitCommandOverride> quitCommandOverride_;
  std::shared_ptr<HomeWindowCloseOverride> homeWindowCloseOverride_;
  std::shared_ptr<LeftoverNestedSheetCloser> leftoverNestedSheetCloser_;
  std::shared_ptr<FullScreenTitlebarClickForwarder> fullScreenTitlebarClickForwarder_;
  std::optional<platform::NotificationCenter::Token> systemWakeObserver_;
  std::shared_ptr<PasteOperation> activePasteOperation_;
};

}  // namespace earlink
