/*
 * Sets up the paste tests. It resets the simulated keyboard, application, accessibility and
 * pasteboard worlds, launches an editor with a focused field, and puts a concealed secret on the
 * general pasteboard. It then records every later pasteboard write with its time and types, and
 * only after that makes the bridge. insert forwards to the bridge and stores each completion with
 * the uptime at which it arrived. Teardown releases the bridge and drains pending work before
 * removing the write observer and resetting the worlds, so late writes and completions still land
 * in the fixture's vectors.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/PasteboardControl.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/MacBridge.h"
#include "plugin/host_bridge/PasteVerificationDiagnostic.h"

namespace earlink {

// A trusted host with an editor frontmost whose field reads "Hi", and a user
// clipboard holding a concealed secret.
class PasteRoadTest : public ::testing::Test {
 protected:
  static constexpr int kEditorPID = 701;
  static constexpr const char* kSecret = "s3cret";

  // at is the uptime when the completion ran, so it can be compared with the times in writes.
  struct Completed {
    std::int64_t outcome;
    std::shared_ptr<PasteVerificationDiagnostic> diagnostic;
    std::optional<std::string> error;
    double at;
  };
  struct Write {
    double at;
    std::vector<std::string> types;
  };

  // The secret is copied before the write observer is added, so writes holds only pasteboard
  // changes made after setup.
  PasteRoadTest() {
    platform::sim::SimKeyboard::shared().reset();
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
    platform::sim::PasteboardControl::reset();
    platform::sim::AppKitWorld::shared().setCurrentApplication("co.orvane.companion", std::nullopt);
    editor = platform::sim::SimApplication::launch({kEditorPID, "com.example.editor", std::nullopt, "Editor"});
    field = editor->addTextField(u"Hi");
    editor->focus(field);
    editor->activate();
    userCopies(kSecret, /*concealed=*/true);
    writeObserver = platform::sim::PasteboardControl::addWriteObserver([this](long) {
      writes.push_back({platform::uptime(), platform::Pasteboard::general()->types()});
    });
    bridge = MacBridge::make(AccessibilitySupport::make());
  }
  ~PasteRoadTest() override {
    bridge.reset();
    env.runUntilIdle();
    platform::sim::PasteboardControl::removeWriteObserver(writeObserver);
    platform::sim::PasteboardControl::reset();
    platform::sim::SimKeyboard::shared().reset();
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }

  // What a copy in some application does to the general pasteboard.
  static void userCopies(const std::string& text, bool concealed = false) {
    auto pasteboard = platform::Pasteboard::general();
    pasteboard->clearContents();
    auto item = platform::PasteboardItem::make();
    item->setStringForType(text, platform::kPasteboardTypeString);
    // The marker type carries empty data; its presence alone marks the item concealed.
    if (concealed) item->setDataForType({}, "org.nspasteboard.ConcealedType");
    pasteboard->writeObjects({item});
  }
  // Reads the plain-string type of the general pasteboard, or nothing when no string is present.
  static std::optional<std::string> clipboardText() {
    return platform::Pasteboard::general()->stringForType(platform::kPasteboardTypeString);
  }

  void insert(const std::string& text, std::optional<int> target = std::nullopt) {
    bridge->insertTextAtCursor(text, target, [this](std::int64_t outcome, platform::runtime::Id diagnostic,
                                                    std::optional<std::string> error) {
      completions.push_back({outcome, std::dynamic_pointer_cast<PasteVerificationDiagnostic>(diagnostic),
                             std::move(error), platform::uptime()});
    });
  }
  // Runs until `at` seconds after `start`.
  void runUntil(double start, double at) { env.fastForwardBy(start + at - env.now()); }

  std::vector<platform::sim::SimKeyboard::PostedEvent> posted() const {
    return platform::sim::SimKeyboard::shared().postedEvents();
  }

  platform::testing::Environment env;
  platform::testing::LogCapture log;
  std::shared_ptr<platform::sim::SimApplication> editor;
  std::shared_ptr<platform::sim::AXNode> field;
  std::shared_ptr<MacBridge> bridge;
  std::vector<Completed> completions;
  std::vector<Write> writes;
  std::uint64_t writeObserver = 0;
};

}  // namespace earlink
