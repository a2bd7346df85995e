/*
 * Watches every window's did-end-sheet notification and, for each one, sweeps the application's
 * windows twice: once on the next turn of the main queue and once 0.5 s later. A sweep picks sheet
 * windows that have no sheet parent, are not visible and still carry an attached sheet, logs each
 * one as an error and ends its attached sheet.
 */
#include "plugin/host_bridge/LeftoverNestedSheetCloser.h"

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace {

constexpr double kSecondSweepDelay = 0.5;

const platform::OSLog& sheetCloserLog() {
  static const platform::OSLog log("co.orvane.companion", "LeftoverNestedSheetCloser");
  return log;
}

}  // namespace

// The observer is added only after make_shared, since weak_from_this is empty until a shared_ptr
// owns the object.
std::shared_ptr<LeftoverNestedSheetCloser> LeftoverNestedSheetCloser::make() {
  auto made = std::make_shared<LeftoverNestedSheetCloser>(Key());
  made->observeSheetEnds();
  return made;
}

LeftoverNestedSheetCloser::~LeftoverNestedSheetCloser() {
  if (sheetEndObserver_) platform::NotificationCenter::defaultCenter().removeObserver(*sheetEndObserver_);
}

void LeftoverNestedSheetCloser::observeSheetEnds() {
  std::weak_ptr<LeftoverNestedSheetCloser> weak = weak_from_this();
  sheetEndObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidEndSheetNotification, nullptr, platform::Queue::main(),
      [weak](const platform::Notification&) {
        // The observer holds the closer weakly: once the closer is gone no sweeps are queued, and
        // sweeps already queued do nothing.
        if (weak.expired()) return;
        auto main = platform::Queue::main();
        main->async([weak] {
          if (!weak.expired()) sweep();
        });
        main->asyncAfter(kSecondSweepDelay, [weak] {
          if (!weak.expired()) sweep();
        });
      });
}

void LeftoverNestedSheetCloser::sweep() {
  // Candidates are collected before any sheet is ended, so the scan sees the windows as they were
  // before this sweep changed them.
  std::vector<std::shared_ptr<platform::Window>> leftovers;
  for (const auto& window : platform::Application::shared()->windows()) {
    // A sheet window whose own session is over, off screen, still carrying a sheet.
    if (window->isSheet() && !window->sheetParent() && !window->isVisible() && window->attachedSheet()) {
      leftovers.push_back(window);
    }
  }
  for (const auto& window : leftovers) {
    // Ending an earlier one may have taken this one's sheet with it.
    auto sheet = window->attachedSheet();
    if (!sheet) continue;
    sheetCloserLog().log(platform::LogLevel::Error, "Ending {} left attached to an ended {}",
                         platform::runtime::className(*sheet), platform::runtime::className(*window));
    window->endSheet(sheet);
  }
}

}  // namespace earlink
