#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/Dispatch.h"

// A simulated application: a running application with an Accessibility tree
// and a scripted answer to the keys it receives while frontmost.
namespace platform::sim {

class SimApplication : public std::enable_shared_from_this<SimApplication> {
 public:
  struct Spec {
    int pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> bundleURL;
    std::string name;
  };
  // Registers the application with the workspace and Accessibility worlds.
  static std::shared_ptr<SimApplication> launch(Spec spec);

  int processIdentifier() const { return running_->processIdentifier(); }
  std::shared_ptr<RunningApplication> runningApplication() const { return running_; }
  std::shared_ptr<AXApplication> accessibility() const { return ax_; }
  // Makes this application frontmost.
  void activate();
  void terminate();

  // A text element ("AXValue" settable, empty selection at the end of `value`).
  std::shared_ptr<AXNode> addTextField(const std::u16string& value = u"", const std::u16string& role = u"AXTextField");
  void focus(const std::shared_ptr<AXNode>& element);
  // The value of the focused element ("" without one).
  std::u16string focusedText() const;

  // How the application answers Command-V: `reads` reads of the pasteboard's
  // string (0: never asks), the first `delay` seconds after the key, the next
  // ones `interval` apart, on the application's own thread. The first read
  // of each Command-V that gets text inserts it into the focused field when
  // `editsField`.
  struct PasteScript {
    int reads = 1;
    double delay = 0.03;
    double interval = 0.05;
    bool editsField = true;
  };
  void setPasteScript(PasteScript script);

  // The hook the keyboard posts every key event to while the application is
  // frontmost. Command-V (key 9 with the Command flag) starts the paste
  // script; a plain Space (key 49) types a space into the focused field.
  void handleKeyEvent(std::uint16_t keyCode, std::uint64_t flags, bool keyDown);

  struct KeyRecord {
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool keyDown;
    double time;
    bool operator==(const KeyRecord&) const = default;
  };
  std::vector<KeyRecord> keyEvents() const;
  struct ReadRecord {
    double time;
    std::optional<std::string> text;
    bool operator==(const ReadRecord&) const = default;
  };
  std::vector<ReadRecord> pasteboardReads() const;

  static constexpr std::uint16_t kKeyCodeV = 9;
  static constexpr std::uint16_t kKeyCodeSpace = 49;
  static constexpr std::uint64_t kCommandFlag = 0x100000;

  // Only launch() can name the key.
  class Key {
    Key() = default;
    friend class SimApplication;
  };
  SimApplication(Key, std::shared_ptr<RunningApplication> running, std::shared_ptr<AXApplication> ax);

 private:
  // Clears `insertPending` when it inserts.
  void readPasteboard(std::atomic<bool>& insertPending);
  void insertIntoFocusedField(const std::u16string& text);

  const std::shared_ptr<RunningApplication> running_;
  const std::shared_ptr<AXApplication> ax_;
  const std::shared_ptr<Queue> queue_;
  mutable std::mutex mutex_;
  PasteScript script_;
  std::vector<KeyRecord> keys_;
  std::vector<ReadRecord> reads_;
};

}  // namespace platform::sim
