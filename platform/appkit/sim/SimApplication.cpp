/*
 * Runs a simulated application. launch registers a running application and an Accessibility
 * application with their worlds, and each instance owns a serial queue named after its process id.
 * Key events arrive through handleKeyEvent, which logs them and schedules work on that queue:
 * Command-V runs the paste script's timed pasteboard reads, and a plain Space inserts a space.
 * Insertions update the focused element's value, selection and character count together. The logs
 * and the script share one mutex.
 */
#include "platform/appkit/sim/SimApplication.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/Clock.h"

namespace platform::sim {

namespace {

std::u16string utf16FromUTF8(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // Length is in UTF-16 code units, the same units the text-field attributes count.
  return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()), unicode.length());
}

}  // namespace

SimApplication::SimApplication(Key, std::shared_ptr<RunningApplication> running, std::shared_ptr<AXApplication> ax)
    : running_(std::move(running)),
      ax_(std::move(ax)),
      queue_(Queue::makeSerial("sim.app." + std::to_string(running_->processIdentifier()),
                               QualityOfService::UserInteractive)) {}

std::shared_ptr<SimApplication> SimApplication::launch(Spec spec) {
  auto running = AppKitWorld::shared().addRunningApplication(spec.pid, spec.bundleIdentifier, spec.bundleURL, spec.name);
  auto ax = AccessibilityWorld::shared().addApplication(spec.pid);
  // Key() can only be built inside this class, so launch is the one outside path to an instance,
  // and it always registers it.
  auto app = std::make_shared<SimApplication>(Key(), std::move(running), std::move(ax));
  AppKitWorld::shared().registerSimApplication(app);
  return app;
}

void SimApplication::activate() { AppKitWorld::shared().setFrontmost(processIdentifier()); }

void SimApplication::terminate() { AppKitWorld::shared().terminate(processIdentifier()); }

std::shared_ptr<AXNode> SimApplication::addTextField(const std::u16string& value, const std::u16string& role) {
  auto field = ax_->makeElement(role);
  field->setAttribute("AXValue", ax::Value(value));
  field->setSettable("AXValue", true);
  // Counted in UTF-16 units: the caret starts after the last unit with nothing selected.
  const auto length = static_cast<std::int64_t>(value.size());
  field->setAttribute("AXSelectedTextRange", ax::Value(ax::Range{length, 0}));
  field->setAttribute("AXNumberOfCharacters", ax::Value(length));
  ax_->root()->addChild(field);
  return field;
}

void SimApplication::focus(const std::shared_ptr<AXNode>& element) { ax_->setFocusedElement(element); }

std::u16string SimApplication::focusedText() const {
  auto field = ax_->focusedElement();
  if (!field) return {};
  auto value = field->attribute("AXValue");
  return value && value->string() ? *value->string() : std::u16string();
}

void SimApplication::setPasteScript(PasteScript script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

void SimApplication::handleKeyEvent(std::uint16_t keyCode, std::uint64_t flags, bool keyDown) {
  PasteScript script;
  {
    std::lock_guard lock(mutex_);
    // Key-ups are logged too, before the early return below.
    keys_.push_back({keyCode, flags, keyDown, uptime()});
    // Copied under the lock, so a later setPasteScript does not change reads already scheduled.
    script = script_;
  }
  if (!keyDown) return;
  if (keyCode == kKeyCodeV && (flags & kCommandFlag)) {
    // Blocks hold only a weak reference, so queued reads do not keep the application alive and do
    // nothing once it is gone.
    std::weak_ptr<SimApplication> weak = weak_from_this();
    // Each Command-V inserts once, with the first of its reads that gets text.
    auto pending = std::make_shared<std::atomic<bool>>(script.editsField);
    for (int i = 0; i < script.reads; ++i) {
      queue_->asyncAfter(script.delay + i * script.interval, [weak, pending] {
        if (auto self = weak.lock()) self->readPasteboard(*pending);
      });
    }
  } else if (keyCode == kKeyCodeSpace && (flags & kCommandFlag) == 0) {
    std::weak_ptr<SimApplication> weak = weak_from_this();
    queue_->async([weak] {
      if (auto self = weak.lock()) self->insertIntoFocusedField(u" ");
    });
  }
}

void SimApplication::readPasteboard(std::atomic<bool>& insertPending) {
  std::optional<std::string> text = Pasteboard::general()->stringForType(kPasteboardTypeString);
  {
    std::lock_guard lock(mutex_);
    reads_.push_back({uptime(), text});
  }
  // exchange tests and clears in one step, so two reads for the same key never both insert.
  if (text && insertPending.exchange(false)) insertIntoFocusedField(utf16FromUTF8(*text));
}

void SimApplication::insertIntoFocusedField(const std::u16string& text) {
  auto field = ax_->focusedElement();
  if (!field) return;
  auto value = field->attribute("AXValue");
  if (!value || !value->string()) return;
  std::u16string current = *value->string();
  ax::Range selection{static_cast<std::int64_t>(current.size()), 0};
  // Without a range attribute, the text goes at the end.
  if (auto range = field->attribute("AXSelectedTextRange"); range && range->range()) selection = *range->range();
  const auto size = static_cast<std::int64_t>(current.size());
  const std::int64_t start = std::clamp<std::int64_t>(selection.location, 0, size);
  // Example: with value "hello", selection {3, 2} replaces "lo". A location of 9 clamps to 5 and a
  // negative length counts as 0, so out-of-range selections append.
  const std::int64_t end = std::clamp<std::int64_t>(start + std::max<std::int64_t>(selection.length, 0), start, size);
  current.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text);
  field->setAttribute("AXValue", ax::Value(current));
  // The caret moves after the inserted text with an empty selection.
  field->setAttribute("AXSelectedTextRange", ax::Value(ax::Range{start + static_cast<std::int64_t>(text.size()), 0}));
  field->setAttribute("AXNumberOfCharacters", ax::Value(static_cast<std::int64_t>(current.size())));
}

std::vector<SimApplication::KeyRecord> SimApplication::keyEvents() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::vector<SimApplication::ReadRecord> SimApplication::pasteboardReads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace platform::sim
