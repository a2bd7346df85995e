/*
 * Implements the bridge the host calls through the runtime class "MacBridge": each registered
 * selector's block forwards to the matching member, and the class's plain initialiser builds a
 * bridge through make(). Text insertion checks Accessibility trust and refuses while an earlier
 * paste still waits. It carries the earlier paste's saved clipboard over while that is still the
 * user's, then hands the trimmed text and target processes to a new PasteOperation kept in
 * activePasteOperation_. The hotkey service decodes the host's JSON configuration into a snapshot
 * and drives the event tap, which sends JSON back through the host's data blocks. A workspace wake
 * is re-posted on the default center as macSystemDidWake.
 */
#include "plugin/host_bridge/MacBridge.h"

#include <string_view>
#include <utility>

#include "platform/accessibility/UIElement.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/FocusedFieldReader.h"
#include "plugin/host_bridge/FullScreenTitlebarClickForwarder.h"
#include "plugin/host_bridge/HomeWindowCloseOverride.h"
#include "plugin/host_bridge/LeftoverNestedSheetCloser.h"
#include "plugin/host_bridge/MacBridgeNotifications.h"
#include "plugin/host_bridge/QuitCommandOverride.h"
#include "plugin/host_bridge/TextFieldInfo.h"
#include "plugin/host_bridge/VisibleTextCollector.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

// The default for every Accessibility request the process makes.
constexpr float kSystemWideMessagingTimeout = 0.1f;

// Reads the bytes as JSON text in place. An empty optional means the configuration did not decode,
// which each caller handles its own way.
std::optional<GlobalHotkeyServiceSnapshot> readSnapshot(const platform::plist::Bytes& configuration) {
  return GlobalHotkeyServiceSnapshot::fromJsonText(
      std::string_view(reinterpret_cast<const char*>(configuration.data()), configuration.size()));
}

// Hands each JSON document to the host block as new data, synchronously on
// the tap thread.
GlobalHotkeyEventTap::Handler toHostBlock(MacBridgeProtocol::DataHandler block) {
  // A null host block still yields a handler, one that drops every document.
  return [block = std::move(block)](const std::string& json) {
    if (block) block(platform::plist::Bytes(json.begin(), json.end()));
  };
}

// Pairs a selector and its type encoding with the block turned into the method's implementation.
template <class F>
rt::MethodDefinition method(std::string selector, std::string encoding, F block) {
  return {std::move(selector), rt::implementationWithBlock(std::move(block)), std::move(encoding)};
}

}  // namespace

MacBridge::MacBridge(Key, std::shared_ptr<AccessibilitySupport> accessibility)
    : Object(runtimeClass()),
      globalHotkeyEventTap_(GlobalHotkeyEventTap::make()),
      accessibility_(std::move(accessibility)) {}

// Sets the Accessibility timeout on the system-wide element each time a bridge is made, and adds
// the wake observer only once the bridge exists.
std::shared_ptr<MacBridge> MacBridge::make(std::shared_ptr<AccessibilitySupport> accessibility) {
  auto bridge = std::make_shared<MacBridge>(Key(), std::move(accessibility));
  platform::ax::UIElement::createSystemWide()->setMessagingTimeout(kSystemWideMessagingTimeout);
  bridge->observeSystemWake();
  return bridge;
}

// Registered by the first call only. The protocol is registered before the class that adopts it,
// and the class's init builds the bridge through make() with the default Accessibility support.
const std::shared_ptr<rt::Class>& MacBridge::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = [] {
    rt::registerProtocol(kMacBridgeProtocolName, {"NSObject"});
    return rt::registerClass({
        .name = "MacBridge",
        .superclass = rt::rootClass(),
        .protocols = {kMacBridgeProtocolName},
        .methods =
            {
                method("isAvailable", "c16@0:8", [](MacBridge& self) { return self.isAvailable(); }),
                method("frontmostAppPID", "@16@0:8", [](MacBridge& self) { return self.frontmostAppPID(); }),
                method("requestAccessibilityPermission", "v16@0:8",
                       [](MacBridge& self) { self.requestAccessibilityPermission(); }),
                method("insertTextAtCursor:dictationTargetPID:completion:", "v40@0:8@16@24@?32",
                       [](MacBridge& self, std::string text, std::optional<int> pid, InsertCompletion completion) {
                         self.insertTextAtCursor(std::move(text), pid, std::move(completion));
                       }),
                method("queryFocusedTextField:", "v24@0:8@?16",
                       [](MacBridge& self, TextFieldCompletion completion) {
                         self.queryFocusedTextField(std::move(completion));
                       }),
                method("collectVisibleWindowText:", "v24@0:8@?16",
                       [](MacBridge& self, LinesCompletion completion) {
                         self.collectVisibleWindowText(std::move(completion));
                       }),
                method("startGlobalHotkeyServiceWithConfiguration:eventHandler:healthHandler:", "c40@0:8@16@?24@?32",
                       [](MacBridge& self, platform::plist::Bytes configuration, DataHandler events,
                          DataHandler health) {
                         return self.startGlobalHotkeyServiceWithConfiguration(std::move(configuration),
                                                                               std::move(events), std::move(health));
                       }),
                method("updateGlobalHotkeyConfiguration:", "v24@0:8@16",
                       [](MacBridge& self, platform::plist::Bytes configuration) {
                         self.updateGlobalHotkeyConfiguration(std::move(configuration));
                       }),
                method("stopGlobalHotkeyService", "v16@0:8", [](MacBridge& self) { self.stopGlobalHotkeyService(); }),
                method("excludeAppWindowsFromWindowsMenu", "v16@0:8",
                       [](MacBridge& self) { self.excludeAppWindowsFromWindowsMenu(); }),
                method("activateApp", "v16@0:8", [](MacBridge& self) { self.activateApp(); }),
                method("overrideQuitCommand:", "v24@0:8@?16",
                       [](MacBridge& self, QuitRequestHandler handler) { self.overrideQuitCommand(std::move(handler)); }),
                method("hideHomeWindowInsteadOfClosing", "v16@0:8",
                       [](MacBridge& self) { self.hideHomeWindowInsteadOfClosing(); }),
                method("closeLeftoverNestedSheets", "v16@0:8", [](MacBridge& self) { self.closeLeftoverNestedSheets(); }),
                method("forwardFullScreenTitlebarClicks", "v16@0:8",
                       [](MacBridge& self) { self.forwardFullScreenTitlebarClicks(); }),
                method("showHomeWindow", "v16@0:8", [](MacBridge& self) { self.showHomeWindow(); }),
                method("openDefaultMailApp", "c16@0:8", [](MacBridge& self) { return self.openDefaultMailApp(); }),
            },
        .init = []() -> rt::Id { return MacBridge::make(); },
    });
  }();
  return cls;
}

// The block holds nothing of the bridge; it only re-posts the workspace's wake on the default
// center.
void MacBridge::observeSystemWake() {
  systemWakeObserver_ = platform::Workspace::shared().notificationCenter().addObserver(
      platform::kWorkspaceDidWakeNotification, nullptr, platform::Queue::main(),
      [](const platform::Notification&) { platform::NotificationCenter::defaultCenter().post(macSystemDidWake); });
}

MacBridge::~MacBridge() {
  if (systemWakeObserver_) platform::Workspace::shared().notificationCenter().removeObserver(*systemWakeObserver_);
  // Observers left behind would only ever find the bridge gone.
  for (auto token : windowsMenuExclusionObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  // The host should have stopped the service; stopping it here as well keeps
  // its tap from outliving the bridge that owns it.
  globalHotkeyEventTap_->stop();
}

bool MacBridge::isAvailable() { return platform::ax::isProcessTrusted(); }

// Empty when the workspace reports no frontmost application.
std::optional<int> MacBridge::frontmostAppPID() {
  auto frontmost = platform::Workspace::shared().frontmostApplication();
  if (!frontmost) return std::nullopt;
  return frontmost->processIdentifier();
}

void MacBridge::requestAccessibilityPermission() {
  if (platform::ax::isProcessTrustedWithOptions(true)) {
    platform::nslog("requestAccessibilityPermission(): Accessibility permission granted");
  } else {
    platform::nslog(
        "requestAccessibilityPermission(): Accessibility permission NOT granted — text insertion will not work");
  }
}

void MacBridge::insertTextAtCursor(std::string text, std::optional<int> dictationTargetPID,
                                   InsertCompletion completion) {
  // Without trust, the completion gets the blocked outcome and a message, and the pasteboard is
  // left untouched.
  if (!platform::ax::isProcessTrusted()) {
    if (completion) {
      completion(rawValue(PasteDeliveryOutcome::blocked), nullptr, "Accessibility permission not granted.");
    }
    return;
  }
  auto pasteboard = platform::Pasteboard::general();
  // Only one paste may wait on its data request. A second call then gets busy with no message, and
  // the waiting paste is left as it is.
  if (activePasteOperation_ && activePasteOperation_->isPending()) {
    platform::nslog("insertTextAtCursor: refused — another paste is still waiting on its data request");
    if (completion) completion(rawValue(PasteDeliveryOutcome::busy), nullptr, std::nullopt);
    return;
  }

  std::optional<SavedPasteboardContents> saved;
  if (activePasteOperation_) {
    // The earlier paste finished but has not restored yet. Its saved clipboard
    // is the user's only while the pasteboard still holds what that paste
    // wrote; after a copy in between, the copy is what to save.
    activePasteOperation_->cancelRestore();
    // For example, if the earlier paste expected change count 12 and the pasteboard still reports
    // 12, its saved contents are reused. At 13, a copy came in between, and the current contents
    // are captured below instead.
    if (pasteboard->changeCount() == activePasteOperation_->expectedChangeCount()) {
      saved = activePasteOperation_->savedContents();
    }
    activePasteOperation_.reset();
  }

  PasteOperation::Targets targets;
  // Trailing spaces are cut off the text and counted instead: "hello  " is pasted as "hello", with
  // trailingSpaceCount raised by two.
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
    ++targets.trailingSpaceCount;
  }
  if (!saved) saved = SavedPasteboardContents::capture(*pasteboard);

  // The completion wrapper turns the outcome into its raw value for the host; a null completion is
  // simply not called.
  auto operation = PasteOperation::make(
      std::move(*saved), [completion = std::move(completion)](PasteDeliveryOutcome outcome,
                                                              std::shared_ptr<PasteVerificationDiagnostic> diagnostic,
                                                              std::optional<std::string> message) {
        if (completion) completion(rawValue(outcome), std::move(diagnostic), std::move(message));
      });
  // Stored before begin, so a call made meanwhile finds this operation and can tell whether it is
  // still pending.
  activePasteOperation_ = operation;

  targets.frontmostAtStart = platform::Workspace::shared().frontmostApplication();
  if (targets.frontmostAtStart) targets.startProcessID = targets.frontmostAtStart->processIdentifier();
  // The Space target is the dictation target when the host gives one, otherwise the process
  // frontmost at start. That second value stays empty when no application was frontmost.
  targets.spaceTargetPID = dictationTargetPID ? std::optional<std::int32_t>(*dictationTargetPID)
                                              : targets.startProcessID;
  operation->begin(std::static_pointer_cast<MacBridge>(shared_from_this()), accessibility_, std::move(text),
                   std::move(targets));
}

// Without trust, the permission-denied info is delivered on a later turn of the main queue, never
// from inside this call.
void MacBridge::queryFocusedTextField(TextFieldCompletion completion) {
  if (!platform::ax::isProcessTrusted()) {
    platform::Queue::main()->async([completion = std::move(completion)] {
      if (completion) completion(TextFieldInfo::permissionDenied());
    });
    return;
  }
  FocusedFieldReader::beginFocusedFieldQuery(accessibility_, [completion = std::move(completion)](
                                                                 std::shared_ptr<TextFieldInfo> info) {
    if (completion) completion(std::move(info));
  });
}

void MacBridge::collectVisibleWindowText(LinesCompletion completion) {
  // Without trust, the completion is called at once, inside this call, with no lines.
  if (!platform::ax::isProcessTrusted()) {
    if (completion) completion({});
    return;
  }
  VisibleTextCollector::beginVisibleTextCollection(std::move(completion));
}

// Compared by address, so an older operation ending after a newer one replaced it leaves the newer
// one in place.
void MacBridge::clearActivePasteOperation(const PasteOperation& operation) {
  if (activePasteOperation_.get() == &operation) activePasteOperation_.reset();
}

// Returns false, with the tap not started, only when the configuration fails to decode. Otherwise
// the tap starts with the decoded snapshot and both host blocks.
bool MacBridge::startGlobalHotkeyServiceWithConfiguration(platform::plist::Bytes configuration,
                                                          DataHandler eventHandler, DataHandler healthHandler) {
  auto snapshot = readSnapshot(configuration);
  if (!snapshot) {
    platform::nslog("[MacBridge] Global hotkey configuration failed to decode; service not started");
    return false;
  }
  globalHotkeyEventTap_->start(std::move(*snapshot), toHostBlock(std::move(eventHandler)),
                               toHostBlock(std::move(healthHandler)));
  return true;
}

// A configuration that fails to decode leaves the tap's current one in force and is reported
// through the tap.
void MacBridge::updateGlobalHotkeyConfiguration(platform::plist::Bytes configuration) {
  auto snapshot = readSnapshot(configuration);
  if (!snapshot) {
    platform::nslog("[MacBridge] Global hotkey configuration failed to decode; keeping the previous one");
    globalHotkeyEventTap_->reportConfigurationRejected();
    return;
  }
  globalHotkeyEventTap_->update(std::move(*snapshot));
}

void MacBridge::stopGlobalHotkeyService() { globalHotkeyEventTap_->stop(); }

// Returns true as soon as an application for mailto: is found and asked to open. A failure to
// launch it arrives later and is only logged.
bool MacBridge::openDefaultMailApp() {
  auto& workspace = platform::Workspace::shared();
  std::optional<std::string> mailApp = workspace.URLForApplicationToOpenURL("mailto:");
  if (!mailApp) return false;
  workspace.openApplicationAtURL(*mailApp, platform::WorkspaceOpenConfiguration{},
                                 [](std::shared_ptr<platform::RunningApplication>, std::optional<std::string> error) {
                                   if (error) platform::nslog("Failed to open the default mail app: {}", *error);
                                 });
  return true;
}

}  // namespace earlink
