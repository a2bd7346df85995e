/*
 * Drives the host's window and quit handling through the plug-in's bridge and updater, printing a
 * timeline. run() builds a simulated host: a home window, two delegates and a main menu with Quit.
 * It makes MacBridge by name, installs its overrides, then acts as user and system: it closes the
 * window, clicks the Dock icon, clicks the close button of the full-screen title bar, presses
 * Command-Q, sends a quit Apple event, and last runs an update check through MacUpdater. Run-loop
 * events, plug-in log lines and the host's remarks all go through one Stamps. Stamps holds them
 * until runFor or an explicit flush prints them, so stamped lines follow the plain printf lines of
 * the same step.
 */
#include "host_sim/WindowRoad.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host_sim/AddonLoader.h"
#include "host_sim/HostTimeline.h"
#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/update/sim/UpdateFeed.h"
#include "plugin/host_bridge/MacBridgeProtocol.h"
#include "plugin/host_bridge/MacUpdaterProtocol.h"

namespace window_road {

using platform::sim::WindowWorld;

// Lines stamped with virtual time since the road began; other threads add
// theirs under the lock and the main thread prints them in order.
class Stamps {
 public:
  // Offsets are measured from origin, the uptime read when the road starts, so the first stamps
  // read near +0.000 s.
  explicit Stamps(double origin) : origin_(origin) {}
  void say(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The uptime is read when say is called, so a line's stamp is when it was said, not when flush
    // later prints it.
    pending_.push_back(fmt::format("    [+{:.3f} s] {}", platform::uptime() - origin_, text));
  }
  // Swaps the pending lines out under the lock and prints them outside it. A thread calling say
  // during printing is not blocked, and its line waits for the next flush.
  void flush() {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(mutex_);
      lines.swap(pending_);
    }
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  const double origin_;
  std::mutex mutex_;
  std::vector<std::string> pending_;
};

// The plug-in's own lines about windows and quitting, onto the timeline.
class OverrideLines final : public platform::LogSink {
 public:
  explicit OverrideLines(std::shared_ptr<Stamps> stamps) : stamps_(std::move(stamps)) {}
  void write(const platform::LogRecord& record) override {
    // rfind at position 0 only matches at the start, so this is a prefix test. A record passes
    // when its text begins with the bracketed tag or its category names the sheet closer; all
    // other logging is dropped.
    if (record.text.rfind("[HomeWindowCloseOverride]", 0) == 0 || record.category == "LeftoverNestedSheetCloser") {
      stamps_->say("log: " + record.text);
    }
  }

 private:
  std::shared_ptr<Stamps> stamps_;
};

// Lets timers, notifications and queued blocks on the main run loop run until the given seconds
// past now. It then prints whatever was stamped meanwhile, so each step's lines appear before the
// next step's printf.
void runFor(const std::shared_ptr<Stamps>& stamps, double seconds) {
  platform::RunLoop::main()->runUntil(platform::uptime() + seconds);
  stamps->flush();
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// The Quit item carries the terminate: action with key equivalent q, so the Command-Q typed later
// reaches it through the main menu.
std::shared_ptr<platform::Menu> mainMenuWithQuit() {
  auto menu = platform::Menu::make("Main");
  auto appItem = platform::MenuItem::make("Orvane");
  auto appMenu = platform::Menu::make("Orvane");
  appMenu->addItem(platform::MenuItem::make("About Orvane", "orderFrontStandardAboutPanel:"));
  appMenu->addItem(platform::MenuItem::make("Quit Orvane", "terminate:", "q"));
  appItem->setSubmenu(appMenu);
  menu->addItem(appItem);
  return menu;
}

}  // namespace window_road

bool WindowRoad::run() {
  using namespace window_road;
  namespace rt = platform::runtime;
  timeline_.section("The window road (virtual clock)");
  auto stamps = std::make_shared<Stamps>(platform::uptime());
  auto lines = std::make_shared<OverrideLines>(stamps);
  // The sink stays registered for the whole run; every return path below removes it, including the
  // two early failures.
  platform::log::addSink(lines);
  auto app = platform::Application::shared();
  auto& center = platform::NotificationCenter::defaultCenter();

  // The host: its home window with a scene delegate that lets windows close,
  // an application delegate with its own reopen handling, and a Quit item.
  auto sceneDelegate = platform::sim::HostDelegate::make(platform::sim::HostDelegate::registerClass(
      {.name = "HostSceneDelegate", .windowShouldClose = true}));
  auto appDelegate = platform::sim::HostDelegate::make(
      platform::sim::HostDelegate::registerClass({.name = "HostAppDelegate", .reopenHandler = true}));
  // The app delegate's recorded calls are read after the Dock click to tell whether the host's own
  // reopen handling ran.
  app->setDelegate(appDelegate);
  app->setMainMenu(mainMenuWithQuit());
  auto home = platform::Window::make(
      platform::Rect::make(0, 0, 1440, 900),
      platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable | platform::kWindowStyleMaskMiniaturizable |
          platform::kWindowStyleMaskResizable,
      platform::sim::registerHostWindowClass("UINSWindow"));
  home->setDelegate(sceneDelegate);
  home->makeKeyAndOrderFront(nullptr);
  app->finishLaunching();
  std::printf("  the host's home window (UINSWindow) is key; the application has launched\n");

  const platform::runtime::Class* cls = addon_.classNamed("MacBridge");
  // A missing class and an instance that does not implement the protocol both leave bridge null,
  // and the road ends with false.
  auto bridge = cls ? std::dynamic_pointer_cast<earlink::MacBridgeProtocol>(rt::createInstance(*cls)) : nullptr;
  if (!bridge) {
    std::printf("  MacBridge is not available\n");
    platform::log::removeSink(lines);
    return false;
  }
  // Holds each proceed block the quit override hands over, in arrival order. The override lambda
  // and the delayed block below capture it by reference, so it must outlive every runFor here,
  // which it does as a local of run().
  std::vector<earlink::MacBridgeProtocol::ProceedBlock> proceeds;
  bridge->hideHomeWindowInsteadOfClosing();
  bridge->overrideQuitCommand([stamps, &proceeds](earlink::MacBridgeProtocol::ProceedBlock proceed) {
    // The label comes from how many requests came before. The first request (empty vector) is
    // called Command-Q and any later one the Apple event, which matches only because the steps
    // below send them in that order.
    stamps->say(fmt::format("host: quit requested ({}); deciding", proceeds.empty() ? "Command-Q" : "quit Apple event"));
    proceeds.push_back(std::move(proceed));
  });
  bridge->forwardFullScreenTitlebarClicks();
  bridge->closeLeftoverNestedSheets();
  bridge->excludeAppWindowsFromWindowsMenu();
  std::printf("  MacBridge made by name; the five window and quit overrides installed\n");
  runFor(stamps, 0.1);

  std::printf("\n  The user closes the home window:\n");
  // With the hide override installed, the close leaves the window ordered out but not closed; both
  // flags are stamped to show it.
  home->performClose(nullptr);
  stamps->say(fmt::format("home window closed: visible {}, closed {} (hidden, not closed)", yesNo(home->isVisible()),
                          yesNo(home->isClosed())));
  runFor(stamps, 0.1);
  WindowWorld::clickDockIcon();
  stamps->say(fmt::format("Dock click: the home window is back (visible {}, key {}); the host's reopen handler ran: {}",
                          yesNo(home->isVisible()), yesNo(home->isKeyWindow()), yesNo(!appDelegate->calls.empty())));
  runFor(stamps, 0.1);

  std::printf("\n  In full screen, the user clicks the close button of the revealed title bar:\n");
  // The observers are tied to the home window's identity and removed together after the
  // full-screen step, before its final state is stamped.
  std::vector<platform::NotificationCenter::Token> tokens;
  tokens.push_back(center.addObserver(platform::kWindowDidEnterFullScreenNotification,
                                      platform::notificationIdentity(*home), nullptr,
                                      [stamps](const platform::Notification&) { stamps->say("entered full screen"); }));
  tokens.push_back(center.addObserver(platform::kWindowDidExitFullScreenNotification,
                                      platform::notificationIdentity(*home), nullptr,
                                      [stamps](const platform::Notification&) { stamps->say("left full screen"); }));
  tokens.push_back(center.addObserver(
      platform::kWindowDidChangeOcclusionStateNotification, platform::notificationIdentity(*home), nullptr,
      [stamps, weak = std::weak_ptr<platform::Window>(home)](const platform::Notification&) {
        if (auto window = weak.lock()) {
          stamps->say(window->isVisible() ? "home window on screen" : "home window hidden (ordered out, not closed)");
        }
      }));
  home->toggleFullScreen(nullptr);
  // One second on the run loop lets the full-screen transition finish and its notification arrive
  // before the title bar is revealed.
  runFor(stamps, 1.0);
  WindowWorld::revealFullScreenTitlebar(*home, true);
  const platform::Point onClose{10, 885};
  // A null result from sendMouseEvent is read as the plug-in having consumed the event. The close
  // button's highlight then shows whether the press still reached the button.
  auto down = WindowWorld::sendMouseEvent(platform::EventType::LeftMouseDown, home, onClose);
  stamps->say(fmt::format("mouse down on the title bar's close button: taken by the plug-in {}, highlighted {}",
                          yesNo(!down), yesNo(home->standardWindowButton(platform::WindowButton::close)->isHighlighted())));
  auto up = WindowWorld::sendMouseEvent(platform::EventType::LeftMouseUp, home, onClose);
  // The window's received-event count shows whether either mouse event got through to it as an
  // ordinary event.
  stamps->say(fmt::format("mouse up: taken {}; the full-screen window saw {} events", yesNo(!up),
                          home->receivedEvents().size()));
  // Another second lets the window leave full screen and then hide, which the observers stamp in
  // that order.
  runFor(stamps, 1.0);
  for (auto token : tokens) center.removeObserver(token);
  stamps->say(fmt::format("home window: full screen {}, visible {}, closed {}", yesNo(home->isFullScreen()),
                          yesNo(home->isVisible()), yesNo(home->isClosed())));
  stamps->flush();

  std::printf("\n  The user presses Command-Q; the host decides a second later:\n");
  WindowWorld::typeKeyEquivalent("q", platform::kEventModifierFlagCommand);
  // A second passes with no proceed called, so the terminations count stamped next is expected to
  // be zero.
  runFor(stamps, 1.0);
  stamps->say(fmt::format("terminate: sent so far: {}", WindowWorld::terminations().size()));
  // Proceeds the newest request, the Command-Q one, by hand; the next stamp shows terminate: only
  // now counted.
  if (!proceeds.empty()) proceeds.back()();
  stamps->say(fmt::format("host: proceed; terminate: sent: {} (only after proceed)", WindowWorld::terminations().size()));
  stamps->flush();

  std::printf("\n  The system sends the quit Apple event (log-out); the host proceeds a second later:\n");
  // Taken before sending, so replyTime minus sentAt gives the whole delay from send to answer,
  // including the one-second wait before proceed.
  const double sentAt = platform::uptime();
  auto delivery = WindowWorld::sendQuitAppleEvent();
  stamps->say(fmt::format("quit Apple event delivered: handled {}, answered {}", yesNo(delivery->handled),
                          yesNo(delivery->replied)));
  // Snapshot of the request count after delivery. The delayed block proceeds the newest request
  // only if no further request arrived during that second; if one did, nothing is proceeded here.
  const std::size_t quitRequests = proceeds.size();
  platform::Queue::main()->asyncAfter(1.0, [&proceeds, quitRequests, stamps] {
    if (proceeds.size() == quitRequests) {
      stamps->say("host: proceed");
      proceeds.back()();
    }
  });
  // 1.5 s covers the one-second delayed proceed and the terminate: and reply that follow it.
  runFor(stamps, 1.5);
  const auto terminations = WindowWorld::terminations();
  // True when the last terminate: was sent while the quit Apple event was still current, that is,
  // during its handling.
  const bool quitEventCurrent = !terminations.empty() && terminations.back().currentAppleEvent == delivery->event;
  stamps->say(fmt::format("terminate: sent: {}, with the quit Apple event current: {}", terminations.size(),
                          yesNo(quitEventCurrent)));
  if (delivery->replied) {
    stamps->say(fmt::format("quit Apple event answered after proceed, {:.3f} s after it was sent",
                            delivery->replyTime - sentAt));
  }
  stamps->flush();

  std::printf("\n  An update check against the simulated feed:\n");
  const platform::runtime::Class* updaterClass = addon_.classNamed("MacUpdater");
  auto updater =
      updaterClass ? std::dynamic_pointer_cast<earlink::MacUpdaterProtocol>(rt::createInstance(*updaterClass)) : nullptr;
  if (!updater) {
    std::printf("  MacUpdater is not available\n");
    platform::log::removeSink(lines);
    return false;
  }
  auto& feed = platform::update::sim::UpdateFeed::shared();
  // Clears earlier queued answers and recorded requests, so the loop below prints only this
  // check's requests.
  feed.reset();
  // The one queued answer offers a beta update after 0.8 s of latency, inside the one-second
  // runFor that follows.
  feed.enqueue({.update = platform::update::UpdateItem{"2.4.0", "beta"}, .latency = 0.8});
  // All providers and the completion handler are set before start() and checkForUpdates(), so the
  // request the check sends can carry the channel list, feed address and header given here.
  updater->setAllowedChannelsProvider([] { return std::vector<std::string>{"beta"}; });
  updater->setFeedURLProvider([]() -> std::optional<std::string> { return "https://updates.orvane.example/appcast.xml"; });
  updater->setHTTPHeadersProvider([] { return std::map<std::string, std::string>{{"X-Orvane-Channel", "beta"}}; });
  updater->setUpdateCheckCompletionHandler([stamps](bool found, std::optional<std::string> message) {
    stamps->say(fmt::format("update check: found {}, message {}", yesNo(found), message ? *message : "none"));
  });
  updater->start();
  updater->checkForUpdates();
  runFor(stamps, 1.0);
  for (const auto& request : feed.requests()) {
    std::string headers;
    // Pairs are joined with no separator; with the single header given here, this reads as one
    // "name: value".
    for (const auto& [name, value] : request.headers) headers += name + ": " + value;
    std::string channels;
    for (const auto& channel : request.channels) channels += channel;
    std::printf("  the feed was asked at %s with headers {%s}, channels {%s}\n", request.feedAddress.c_str(),
                headers.c_str(), channels.c_str());
  }
  platform::log::removeSink(lines);
  return true;
}
