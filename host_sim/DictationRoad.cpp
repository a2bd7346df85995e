/*
 * Drives one simulated dictation through the plug-in's MacBridge class on the virtual clock. run
 * sets up simulated applications and a clipboard, makes the bridge by name, starts the hotkey
 * service and holds fn, then reads the focused field, collects a browser's text and does two
 * pastes. Time moves only while the main thread sits in runFor, so each step runs for a fixed span
 * in which callbacks write into captured locals or a StageLog. A StageLog gathers stages from
 * three places: log lines caught as a sink, a pasteboard write observer, and the keyboard and
 * application records read afterwards. It prints them sorted by time.
 */
#include "host_sim/DictationRoad.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host_sim/AddonLoader.h"
#include "host_sim/HostTimeline.h"
#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/PasteboardControl.h"
#include "platform/appkit/sim/SimApplication.h"
#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/runtime/Runtime.h"
#include "plugin/host_bridge/MacBridgeProtocol.h"

namespace {

using platform::sim::SimApplication;
using platform::sim::SimKeyboard;

// Binds the dictation chord to fn alone and turns off escape cancellation; sent as bytes without
// the array's trailing null.
constexpr char kHotkeyConfiguration[] =
    R"({"bindings":{"dictationChord":{"modifiers":["fn"]}},"mode":{"normal":{"escapeCancellationEnabled":false}}})";
// Key code that run presses and releases on the simulated keyboard as the fn modifier.
constexpr std::uint16_t kFnKey = 63;

// Turns the outcome integer of an insertTextAtCursor completion into a label; any value outside 0
// to 4 prints "unknown".
const char* outcomeLabel(std::int64_t outcome) {
  switch (outcome) {
    case 0:
      return "delivered";
    case 1:
      return "not requested";
    case 2:
      return "unverified";
    case 3:
      return "blocked";
    case 4:
      return "busy";
  }
  return "unknown";
}

// Stages of a paste as the host and the simulated world see them, stamped
// with virtual time and printed in time order.
class StageLog final : public platform::LogSink {
 public:
  // Each entry takes a sequence number under the lock, so entries that share a time keep the order
  // they were added in.
  void add(double at, std::string text) {
    std::lock_guard lock(mutex_);
    entries_.push_back({at, next_++, std::move(text)});
  }
  // Called on whatever thread logs. rfind with position 0 is a starts-with test, so only lines
  // that begin with one of the two prefixes are kept.
  void write(const platform::LogRecord& record) override {
    // Only the paste road's own lines.
    const bool roadLine =
        record.text.rfind("[MacBridge] Saved pasteboard", 0) == 0 || record.text.rfind("insertTextAtCursor: ", 0) == 0;
    // Stamped with the uptime at which the line arrives, not with any time carried by the record.
    if (roadLine) add(platform::uptime(), "log: " + record.text);
  }
  // The swap empties the log under the lock, so each print shows only entries added since the last
  // one, and sorting runs outside the lock. Example: (0.030, order 5) and (0.030, order 2) print
  // order 2 first.
  void print(double origin) {
    std::vector<Entry> entries;
    {
      std::lock_guard lock(mutex_);
      entries.swap(entries_);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.at < b.at || (a.at == b.at && a.order < b.order); });
    // Times are relative to origin: an entry at 12.530 with origin 12.500 prints "[+0.030 s]".
    for (const Entry& e : entries) std::printf("    [+%.3f s] %s\n", e.at - origin, e.text.c_str());
    std::fflush(stdout);
  }

 private:
  struct Entry {
    double at;
    std::uint64_t order;
    std::string text;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t next_ = 0;
};

// The main thread drives the virtual clock while it waits in its run loop.
void runFor(double seconds) { platform::RunLoop::main()->runUntil(platform::uptime() + seconds); }

std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Writes one item in both plain-text and HTML form, so after a paste the printout shows whether
// both types came back.
void userCopies(const std::string& text) {
  auto pasteboard = platform::Pasteboard::general();
  pasteboard->clearContents();
  auto item = platform::PasteboardItem::make();
  item->setStringForType(text, platform::kPasteboardTypeString);
  item->setStringForType("<b>" + text + "</b>", platform::kPasteboardTypeHTML);
  pasteboard->writeObjects({item});
}

std::string describeClipboard() {
  auto pasteboard = platform::Pasteboard::general();
  std::string types;
  for (const std::string& type : pasteboard->types()) types += (types.empty() ? "" : ", ") + type;
  // A clipboard with no plain string shows as empty quotes, followed by its type list.
  return fmt::format("\"{}\" [{}]", pasteboard->stringForType(platform::kPasteboardTypeString).value_or(""), types);
}

// One insertion: the stages as they happened, then the result.
void paste(earlink::MacBridgeProtocol& bridge, const std::shared_ptr<StageLog>& stages,
           const std::shared_ptr<SimApplication>& target, const std::string& transcript) {
  // The keyboard records are cleared and the read count is noted first, so only this paste's key
  // events and reads are reported below.
  auto& keyboard = SimKeyboard::shared();
  keyboard.clearRecords();
  const std::size_t readsBefore = target->pasteboardReads().size();
  const double origin = platform::uptime();
  std::printf("  insertTextAtCursor(\"%s\") into %s (pid %d)\n", transcript.c_str(),
              target->runningApplication()->localizedName().c_str(), target->processIdentifier());
  stages->add(origin, "call: clipboard is " + describeClipboard());
  // Fires on every pasteboard write. A write stamped exactly at origin happened before virtual
  // time moved, and is labelled the transcript offer; any later write is labelled a restore and
  // shows the clipboard then.
  const std::uint64_t observer = platform::sim::PasteboardControl::addWriteObserver([stages, origin](long count) {
    const double at = platform::uptime();
    stages->add(at, fmt::format("pasteboard written (change count {}): {}", count,
                                at == origin ? "the transcript offered through a lazy provider with the marker types"
                                             : "clipboard restored " + describeClipboard()));
  });
  bridge.insertTextAtCursor(transcript, target->processIdentifier(),
                            [stages](std::int64_t outcome, platform::runtime::Id diagnostic,
                                     std::optional<std::string> error) {
                              // The diagnostic object is asked for "reason"; if there is no
                              // answer, "none" is printed.
                              auto reason = platform::runtime::send<std::string>(diagnostic, "reason");
                              stages->add(platform::uptime(),
                                          fmt::format("completion: outcome {} ({}), verdict \"{}\"{}", outcome,
                                                      outcomeLabel(outcome), reason.value_or("none"),
                                                      error ? ", error " + *error : ""));
                            });
  // Only what happens inside these 2.5 virtual seconds is seen by the observer; a later completion
  // lands in the next print.
  runFor(2.5);
  platform::sim::PasteboardControl::removeWriteObserver(observer);

  // Key events carry their own recorded times, so adding them after the run still sorts them into
  // place among the log lines.
  for (const auto& posted : keyboard.postedEvents()) {
    const bool down = posted.type == platform::cg::EventType::KeyDown;
    // Only key codes 9 and 49 are reported, under the labels the code gives them; every other key
    // is skipped.
    if (posted.keyCode == 9) {
      stages->add(posted.time, fmt::format("Command-V {} posted at the session tap (flags {:#x})", down ? "down" : "up",
                                           posted.flags));
    } else if (posted.keyCode == 49) {
      stages->add(posted.time, fmt::format("Space {} typed (flags {:#x})", down ? "down" : "up", posted.flags));
    }
  }
  auto reads = target->pasteboardReads();
  // Reads from index readsBefore on are the ones this paste caused.
  for (std::size_t i = readsBefore; i < reads.size(); ++i) {
    stages->add(reads[i].time, fmt::format("{} requested the pasted data (got \"{}\")",
                                           target->runningApplication()->localizedName(), reads[i].text.value_or("")));
  }
  stages->print(origin);
  std::printf("  %s's field now reads \"%s\"; the clipboard holds %s\n",
              target->runningApplication()->localizedName().c_str(), utf8(target->focusedText()).c_str(),
              describeClipboard().c_str());
}

// Quoted for the timeline, line breaks shown as \n.
std::string quoted(const std::string& text) {
  // Only newlines are escaped; quotes inside the text are left as they are.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Where the transcript will go, as the host asks before pasting.
void queryFocusedField(earlink::MacBridgeProtocol& bridge, const std::shared_ptr<SimApplication>& target) {
  const double origin = platform::uptime();
  // Captured by reference. If the callback does not fire within the 0.2 s run, every field prints
  // "?", the cursor prints -1, and the offset is negative because answeredAt stays 0.
  platform::runtime::Id answer;
  double answeredAt = 0;
  bridge.queryFocusedTextField([&](platform::runtime::Id info) {
    answer = std::move(info);
    answeredAt = platform::uptime();
  });
  runFor(0.2);
  auto field = [&](const char* name) { return platform::runtime::send<std::string>(answer, name).value_or("?"); };
  std::printf("  queryFocusedTextField in %s: [+%.3f s] app %s, role %s, before %s, selected %s, after %s, "
              "cursor %lld, readMethod \"%s\"\n",
              target->runningApplication()->localizedName().c_str(), answeredAt - origin,
              field("hostingAppBundleID").c_str(), field("role").c_str(), quoted(field("textBeforeCursor")).c_str(),
              quoted(field("selectedText")).c_str(), quoted(field("textAfterCursor")).c_str(),
              static_cast<long long>(
                  platform::runtime::send<std::int64_t>(answer, "cursorPosition").value_or(-1)),
              field("readMethod").c_str());
}

// A browser whose Accessibility tree exists only once it was asked for, with
// tabs and a toolbar above the page.
std::shared_ptr<SimApplication> launchBrowser() {
  using platform::sim::AXNode;
  // A third application with its own pid, launched only for the text collection.
  auto browser = SimApplication::launch({503, "com.google.Chrome", std::nullopt, "Browser"});
  auto tree = browser->accessibility();
  auto add = [&](const std::shared_ptr<AXNode>& parent, const char16_t* role, const char16_t* title) {
    auto node = tree->makeElement(role);
    if (title) node->setAttribute("AXTitle", platform::ax::Value(title));
    parent->addChild(node);
    return node;
  };
  auto window = add(tree->root(), u"AXWindow", u"Release notes");
  // The root's focused-window attribute points at this window, which is how a reader of the tree
  // reaches it.
  tree->root()->setAttribute("AXFocusedWindow", platform::ax::Value(window->element()));
  add(add(window, u"AXTabGroup", nullptr), u"AXRadioButton", u"Release notes - Docs");
  add(add(window, u"AXToolbar", nullptr), u"AXButton", u"Reload");
  auto page = add(window, u"AXWebArea", u"Release notes");
  page->setAttribute("AXURL", platform::ax::Value(platform::ax::Url{"https://docs.example.com/release"}));
  add(page, u"AXHeading", u"Release 4.2");
  add(page, u"AXStaticText", u"Ship date: Friday");
  // Titles vary in shape (padded, overlong) and roles vary too, so the printed result shows which
  // nodes the collector returned.
  add(page, u"AXStaticText", u"  Owner: Ana  ");
  add(page, u"AXStaticText",
      u"This paragraph is far too long to be a label: it runs on and on about the release, its risks, its owners "
      u"and its schedule.");
  // A secure text field that holds a value, placed among the page's other nodes.
  auto password = add(page, u"AXTextField", nullptr);
  password->setAttribute("AXSubrole", platform::ax::Value(u"AXSecureTextField"));
  password->setAttribute("AXValue", platform::ax::Value(u"hunter2"));
  add(page, u"AXLink", u"Known issues");
  tree->setTreeOffUntilEnabled(0.3);
  return browser;
}

void collectVisibleText(earlink::MacBridgeProtocol& bridge, const std::shared_ptr<SimApplication>& target) {
  const double origin = platform::uptime();
  std::vector<std::string> lines;
  double answeredAt = 0;
  // Same capture pattern as queryFocusedField. The lines stay empty and the offset goes negative
  // if no answer comes within the 1 s run.
  bridge.collectVisibleWindowText([&](std::vector<std::string> collected) {
    lines = std::move(collected);
    answeredAt = platform::uptime();
  });
  runFor(1.0);
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : ", ") + quoted(line);
  std::printf("  collectVisibleWindowText in %s: [+%.3f s] %zu lines: %s\n",
              target->runningApplication()->localizedName().c_str(), answeredAt - origin, lines.size(),
              joined.c_str());
}

}  // namespace

// Every printed time below is read from the virtual clock, so runs repeat exactly.
bool DictationRoad::run() {
  timeline_.section("The dictation road (virtual clock)");
  // From here on time is virtual: the main thread moves it while it waits in
  // its run loop, once every other thread is idle, so the times below are exact.
  platform::detail::installVirtualClock();
  // Gives the main run loop a source of its own, so that runUntil has something to wait on.
  auto keepAlive = platform::RunLoopSource::makePort();
  platform::RunLoop::main()->addSource(keepAlive, platform::RunLoopMode::Default);
  std::printf("  virtual uptime starts at %.3f s\n", platform::uptime());

  auto& world = platform::sim::AppKitWorld::shared();
  // The current application is set before any simulated app is launched.
  world.setCurrentApplication("co.orvane.companion", std::nullopt);
  auto editor = SimApplication::launch({501, "com.example.editor", std::nullopt, "Editor"});
  editor->focus(editor->addTextField(u"Notes: "));
  // The editor's script reads the pasteboard once and edits its field. The viewer reads zero
  // times, which sets up the second paste into an application that never asks for the data.
  editor->setPasteScript({.reads = 1, .delay = 0.03, .interval = 0.05, .editsField = true});
  auto viewer = SimApplication::launch({502, "com.example.viewer", std::nullopt, "Viewer"});
  viewer->focus(viewer->addTextField(u""));
  viewer->setPasteScript({.reads = 0});
  // The editor is made frontmost and the user's text copied before the bridge exists, so the first
  // paste has a clipboard to save and restore.
  editor->activate();
  userCopies("ticket #4521");

  const platform::runtime::Class* cls = addon_.classNamed("MacBridge");
  if (!cls) {
    std::printf("  MacBridge is not available\n");
    return false;
  }
  // dynamic_pointer_cast yields null when the created instance does not implement
  // MacBridgeProtocol, and run then returns false.
  auto bridge = std::dynamic_pointer_cast<earlink::MacBridgeProtocol>(platform::runtime::createInstance(*cls));
  if (!bridge) {
    std::printf("  MacBridge does not adopt MacBridgeProtocol\n");
    return false;
  }
  std::printf("  created MacBridge by name; isAvailable = %s, frontmostAppPID = %d\n",
              bridge->isAvailable() ? "YES" : "NO", bridge->frontmostAppPID().value_or(0));

  auto hotkeyLines = std::make_shared<StageLog>();
  // A factory: each callback it returns tags its lines with kind ("event" or "health") and prints
  // the raw bytes as text.
  auto handler = [hotkeyLines](const char* kind) {
    return [hotkeyLines, kind](const platform::plist::Bytes& data) {
      hotkeyLines->add(platform::uptime(), fmt::format("{} {}", kind, std::string(data.begin(), data.end())));
    };
  };
  const double hotkeyOrigin = platform::uptime();
  // std::end minus one drops the string literal's terminating null from the bytes sent.
  const bool started = bridge->startGlobalHotkeyServiceWithConfiguration(
      platform::plist::Bytes(std::begin(kHotkeyConfiguration), std::end(kHotkeyConfiguration) - 1), handler("event"),
      handler("health"));
  std::printf("  startGlobalHotkeyService(%s) = %s\n", kHotkeyConfiguration, started ? "YES" : "NO");
  runFor(0.1);
  std::printf("  fn held for 0.6 s on the simulated keyboard:\n");
  SimKeyboard::shared().modifierDown(kFnKey);
  runFor(0.6);
  SimKeyboard::shared().modifierUp(kFnKey);
  runFor(0.1);
  // print empties hotkeyLines, so the print after stopGlobalHotkeyService shows only the lines
  // that came later, still measured from hotkeyOrigin.
  hotkeyLines->print(hotkeyOrigin);

  std::printf("\n  Before pasting, the host reads where the text goes and what the browser shows:\n");
  queryFocusedField(*bridge, editor);
  auto browser = launchBrowser();
  browser->activate();
  collectVisibleText(*bridge, browser);
  // The editor is made frontmost again, since the browser took focus for the text collection.
  editor->activate();

  auto stages = std::make_shared<StageLog>();
  // The sink is added only around the two pastes, so log lines from other steps never enter
  // stages.
  platform::log::addSink(stages);
  std::printf("\n  The transcript is ready; the editor is frontmost.\n");
  paste(*bridge, stages, editor, "Ship the build on Friday.  ");

  std::printf("\n  A paste into an application that never asks for the data:\n");
  viewer->activate();
  paste(*bridge, stages, viewer, "Hello there");
  // Removed before stopping the hotkey service, so its lines do not reach stages.
  platform::log::removeSink(stages);

  std::printf("\n  stopGlobalHotkeyService:\n");
  bridge->stopGlobalHotkeyService();
  runFor(0.1);
  hotkeyLines->print(hotkeyOrigin);
  return true;
}
