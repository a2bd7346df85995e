#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/runtime/Object.h"

// What the host application sees of MacBridge: the runtime class "MacBridge"
// adopts the protocol "MacBridgeProtocol" (which inherits "NSObject"). The
// host creates the class by name and either casts the instance to this
// interface or sends the selectors named below with exactly these types.
// Every call comes on the host's main thread.
namespace earlink {

inline constexpr const char* kMacBridgeProtocolName = "MacBridgeProtocol";

class MacBridgeProtocol {
 public:
  // Outcome (0 delivered, 1 not requested, 2 unverified, 3 blocked, 4 busy),
  // a "PasteVerificationDiagnostic" or null, and an error text.
  using InsertCompletion = std::function<void(std::int64_t outcome, platform::runtime::Id diagnostic,
                                              std::optional<std::string> error)>;
  // A "TextFieldInfo".
  using TextFieldCompletion = std::function<void(platform::runtime::Id info)>;
  using LinesCompletion = std::function<void(std::vector<std::string> lines)>;
  // One JSON document per call.
  using DataHandler = std::function<void(const platform::plist::Bytes& data)>;
  // Lets one quit request go ahead.
  using ProceedBlock = std::function<void()>;
  // Decides about each quit request; the application quits only when the
  // host calls the proceed block it was given.
  using QuitRequestHandler = std::function<void(ProceedBlock proceed)>;

  virtual ~MacBridgeProtocol() = default;

  // "isAvailable": trusted for Accessibility (no prompt).
  virtual bool isAvailable() = 0;
  // "frontmostAppPID": none when nothing is frontmost.
  virtual std::optional<int> frontmostAppPID() = 0;
  // "requestAccessibilityPermission": may show the system's prompt.
  virtual void requestAccessibilityPermission() = 0;
  // "insertTextAtCursor:dictationTargetPID:completion:": the completion runs
  // exactly once, at once for the two refusals, otherwise later on the main
  // queue.
  virtual void insertTextAtCursor(std::string text, std::optional<int> dictationTargetPID,
                                  InsertCompletion completion) = 0;
  // "queryFocusedTextField:": the completion runs exactly once, on the main
  // queue and never before the call returns (the permission-denied value
  // without trust).
  virtual void queryFocusedTextField(TextFieldCompletion completion) = 0;
  // "collectVisibleWindowText:": without trust the completion runs at once
  // with an empty list, otherwise later on the main queue.
  virtual void collectVisibleWindowText(LinesCompletion completion) = 0;
  // "startGlobalHotkeyServiceWithConfiguration:eventHandler:healthHandler:":
  // false when the configuration does not read. Both handlers run on the
  // hotkey tap thread and must return quickly.
  virtual bool startGlobalHotkeyServiceWithConfiguration(platform::plist::Bytes configuration,
                                                         DataHandler eventHandler, DataHandler healthHandler) = 0;
  // "updateGlobalHotkeyConfiguration:"
  virtual void updateGlobalHotkeyConfiguration(platform::plist::Bytes configuration) = 0;
  // "stopGlobalHotkeyService"
  virtual void stopGlobalHotkeyService() = 0;
  // "excludeAppWindowsFromWindowsMenu": the first call keeps the
  // application's windows, present and future, out of the Windows menu.
  virtual void excludeAppWindowsFromWindowsMenu() = 0;
  // "activateApp": shows the home window and brings the application forward.
  virtual void activateApp() = 0;
  // "overrideQuitCommand:": the first call routes Command-Q and the quit
  // Apple event through the block, on the main thread; later calls are
  // ignored.
  virtual void overrideQuitCommand(QuitRequestHandler handler) = 0;
  // "hideHomeWindowInsteadOfClosing": first call only.
  virtual void hideHomeWindowInsteadOfClosing() = 0;
  // "closeLeftoverNestedSheets": first call only.
  virtual void closeLeftoverNestedSheets() = 0;
  // "forwardFullScreenTitlebarClicks": first call only.
  virtual void forwardFullScreenTitlebarClicks() = 0;
  // "showHomeWindow"
  virtual void showHomeWindow() = 0;
  // "openDefaultMailApp": false when no application handles "mailto:".
  virtual bool openDefaultMailApp() = 0;
};

}  // namespace earlink
