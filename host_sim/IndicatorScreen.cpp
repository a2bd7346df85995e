/*
 * Reads the simulated application the way a user would see the indicator, using the class names of
 * its views. panels() sorts the application's panels into display, ghost, pill strip, card strip
 * and docking overlay by what their content views hold; pill, card and selectedStateView then
 * search inside the display panel. Other helpers collect layer animations with begin offsets, read
 * bar heights from presentation values, render an opened menu with keycap attachments spelled out,
 * and post a drag through the event queue. The number, rect, size and point helpers print
 * coordinates trimmed to at most two decimals.
 */
#include "host_sim/IndicatorScreen.h"

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "platform/appkit/Application.h"
#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/Plist.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/runtime/Runtime.h"

namespace {

using platform::View;
using platform::Window;

// What a text attachment shows where the menu's text has U+FFFC.
constexpr char kAttachmentCharacter[] = "\xEF\xBF\xBC";

// Pre-order and depth first: a view comes before its subviews, in subview order.
void eachView(const std::shared_ptr<View>& view, const std::function<void(const std::shared_ptr<View>&)>& visit) {
  if (!view) return;
  visit(view);
  for (const auto& child : view->subviews()) eachView(child, visit);
}

// The count includes the root view itself.
int buttonCount(const std::shared_ptr<View>& root) {
  int count = 0;
  eachView(root, [&count](const std::shared_ptr<View>& view) {
    if (dynamic_cast<const platform::Button*>(view.get())) ++count;
  });
  return count;
}

// The text an attachment draws: a keycap draws its label.
std::string drawnText(platform::TextAttachment& attachment) {
  // Without a resolved image the keycap prints as "?"; otherwise every text drawing operation
  // recorded in its image is joined in order.
  std::shared_ptr<platform::Image> image = attachment.resolvedImage();
  if (!image) return "?";
  std::string text;
  for (const auto& op : image->renderRecording()->operationsOfKind(platform::DrawOperation::Kind::Text)) text += op.text;
  return text;
}

// The attachments of an item's labels, in the order their labels are read.
std::vector<std::shared_ptr<platform::TextAttachment>> attachmentsIn(const std::shared_ptr<View>& view) {
  // Collected in view pre-order, then by run order inside each text field, which is assumed to
  // match the order of U+FFFC characters in the item's menu line.
  std::vector<std::shared_ptr<platform::TextAttachment>> out;
  eachView(view, [&out](const std::shared_ptr<View>& each) {
    const auto* field = dynamic_cast<const platform::TextField*>(each.get());
    if (!field) return;
    const platform::AttributedString text = field->attributedStringValue();
    for (const auto& run : text.runs()) {
      if (run.attachment) out.push_back(run.attachment);
    }
  });
  return out;
}

void collectAnimations(const platform::Layer& layer, std::vector<IndicatorScreen::LayerAnimation>& out) {
  // Each layer's offsets use that layer's own local time: a begin time of 10.2 at local time 10.5
  // gives -0.3, an animation that started earlier.
  const double now = layer.localTime();
  for (const std::string& key : layer.animationKeys()) {
    std::optional<platform::Animation> animation = layer.animationForKey(key);
    if (!animation) continue;
    out.push_back({key, animation->keyPath, animation->beginTime - now, animation->effectiveDuration(),
                   animation->repeatCount > 0});
  }
  for (const auto& sublayer : layer.sublayers()) collectAnimations(*sublayer, out);
}

void collectLeaves(const std::shared_ptr<platform::Layer>& layer, std::vector<std::shared_ptr<platform::Layer>>& out) {
  // Only layers without sublayers are returned, so group layers never count as bars.
  if (layer->sublayers().empty()) {
    out.push_back(layer);
    return;
  }
  for (const auto& sublayer : layer->sublayers()) collectLeaves(sublayer, out);
}

}  // namespace

IndicatorScreen::Panels IndicatorScreen::panels() {
  Panels found;
  for (const auto& window : platform::Application::shared()->windows()) {
    // Panels without a content view cannot be classified and are skipped.
    if (!window->isPanel() || !window->contentView()) continue;
    const auto& content = window->contentView();
    // The overlay check comes first, so a panel holding both an overlay view and a pill view
    // counts as the overlay.
    if (findView(content, "HotkeyIndicatorDockingOverlayView")) {
      found.overlay = window;
    } else if (findView(content, "HotkeyIndicatorPillView")) {
      // The indicator's own panel is made first; look-alikes come later.
      (found.display ? found.ghost : found.display) = window;
    } else if (platform::runtime::className(*content) == "HotkeyIndicatorTrackingView") {
      (buttonCount(content) >= 3 ? found.pillStrip : found.cardStrip) = window;
    }
  }
  return found;
}

int IndicatorScreen::panelsOnScreen() {
  int count = 0;
  for (const auto& window : platform::Application::shared()->windows()) {
    if (window->isPanel() && window->isVisible()) ++count;
  }
  return count;
}

std::shared_ptr<View> IndicatorScreen::findView(const std::shared_ptr<View>& root, const std::string& className) {
  std::shared_ptr<View> found;
  eachView(root, [&](const std::shared_ptr<View>& view) {
    // Keeps the first match in pre-order; later matches are ignored even though the walk goes on.
    if (!found && platform::runtime::className(*view) == className) found = view;
  });
  return found;
}

std::shared_ptr<View> IndicatorScreen::pill(const Panels& panels) {
  return panels.display ? findView(panels.display->contentView(), "HotkeyIndicatorPillView") : nullptr;
}

std::shared_ptr<View> IndicatorScreen::card(const Panels& panels) {
  return panels.display ? findView(panels.display->contentView(), "HotkeyIndicatorNoticeView") : nullptr;
}

std::shared_ptr<View> IndicatorScreen::selectedStateView(const std::shared_ptr<View>& pill) {
  std::shared_ptr<View> found;
  eachView(pill, [&found](const std::shared_ptr<View>& view) {
    const std::string& name = platform::runtime::className(*view);
    // A hidden view and everything under it is skipped, so only the state view actually shown is
    // returned.
    if (found || view->isHiddenOrHasHiddenAncestor()) return;
    if (name == "HotkeyIndicatorWaveformView" || name == "HotkeyIndicatorSpinnerView") found = view;
  });
  return found;
}

std::vector<IndicatorScreen::LayerAnimation> IndicatorScreen::animations(const platform::Layer& root) {
  std::vector<LayerAnimation> out;
  collectAnimations(root, out);
  return out;
}

std::vector<double> IndicatorScreen::barHeights(const View& waveform) {
  std::vector<double> heights;
  if (!waveform.layer()) return heights;
  std::vector<std::shared_ptr<platform::Layer>> bars;
  for (const auto& sublayer : waveform.layer()->sublayers()) collectLeaves(sublayer, bars);
  for (const auto& bar : bars) {
    std::optional<platform::AnimationValue> scale = bar->presentationValue("transform.scale.y");
    // A bar with no presented scale, or one that is not a CGFloat, counts at full height: a 20 pt
    // bar at scale 0.5 reads 10.
    const double factor = scale ? platform::valueAs<platform::CGFloat>(*scale).value_or(1) : 1;
    heights.push_back(bar->bounds().height() * factor);
  }
  return heights;
}

std::shared_ptr<platform::StatusItem> IndicatorScreen::statusItem() {
  auto items = platform::StatusBar::system().items();
  // The last status item is taken as the newest; no status item gives null.
  return items.empty() ? nullptr : items.back();
}

std::vector<std::string> IndicatorScreen::openMenu(const std::shared_ptr<platform::Menu>& menu) {
  std::vector<std::string> lines = platform::sim::MenuTracking::open(menu);
  const auto& items = menu->items();
  // Menu lines and items are matched by index, up to the shorter of the two lists.
  for (std::size_t i = 0; i < items.size() && i < lines.size(); ++i) {
    std::string& line = lines[i];
    for (const auto& attachment : attachmentsIn(items[i]->view())) {
      const std::size_t at = line.find(kAttachmentCharacter);
      // Each U+FFFC is replaced in order by "[label]"; when the line runs out of them, the
      // leftover attachments are ignored. The replaced length is the three UTF-8 bytes, without
      // the terminator.
      if (at == std::string::npos) break;
      line.replace(at, sizeof(kAttachmentCharacter) - 1, "[" + drawnText(*attachment) + "]");
    }
    if (const auto& submenu = items[i]->submenu()) {
      std::string inner;
      // A submenu is opened recursively and appended in braces, as in "Item {A, B}".
      for (const std::string& entry : openMenu(submenu)) inner += (inner.empty() ? "" : ", ") + entry;
      line += " {" + inner + "}";
    }
  }
  return lines;
}

std::uint32_t IndicatorScreen::displayOf(const Window& window) {
  std::shared_ptr<platform::Screen> screen = window.screen();
  if (!screen) return 0;
  // Display 0 means the window has no screen or the screen has no number.
  return static_cast<std::uint32_t>(
      platform::plist::getUInt64(screen->deviceDescription(), platform::kScreenNumberKey).value_or(0));
}

std::optional<std::string> IndicatorScreen::drag(platform::Point from, const std::vector<platform::Point>& path) {
  std::shared_ptr<Window> target;
  for (const auto& window : platform::Application::shared()->windows()) {
    if (!window->isVisible() || window->ignoresMouseEvents() || !window->frame().containsPoint(from)) continue;
    // Picks the window the press lands on: visible, taking mouse events, containing the point,
    // highest level first, then frontmost within the same level.
    if (!target || window->level() > target->level() ||
        (window->level() == target->level() && window->frontOrder() > target->frontOrder())) {
      target = window;
    }
  }
  if (!target || !target->contentView()) return std::nullopt;
  const platform::Point local = target->convertPointFromScreen(from);
  std::shared_ptr<View> view = target->contentView()->hitTest(local);
  if (!view) return std::nullopt;
  auto& pointer = platform::sim::ScreenWorld::shared();
  pointer.setMouseLocation(from);
  for (const platform::Point& p : path) {
    // The drag and release events are queued before the press is delivered, so a handler that
    // tracks the mouse from the queue during mouse-down finds them there.
    platform::sim::EventQueue::postMouse(platform::EventType::LeftMouseDragged, target, target->convertPointFromScreen(p));
  }
  const platform::Point release = path.empty() ? from : path.back();
  platform::sim::EventQueue::postMouse(platform::EventType::LeftMouseUp, target, target->convertPointFromScreen(release));
  view->sendMouseDown(platform::Event::mouseEvent(platform::EventType::LeftMouseDown, target, local));
  // Leaves the pointer where the drag ended, or at the press point when the path is empty.
  pointer.setMouseLocation(release);
  return platform::runtime::className(*view);
}

std::string IndicatorScreen::number(double value) {
  std::string text = fmt::format("{:.2f}", value);
  // Trims trailing zeros and then a bare point: 0.50 becomes "0.5", 2.00 becomes "2", and 100.00
  // keeps its zeros before the point as "100".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  // A small negative such as -0.001 formats as "-0.00", trims to "-0", and is printed as "0".
  return text == "-0" ? "0" : text;
}

std::string IndicatorScreen::rect(const platform::Rect& r) {
  return fmt::format("({}, {}, {} x {})", number(r.origin.x), number(r.origin.y), number(r.size.width),
                     number(r.size.height));
}

std::string IndicatorScreen::size(const platform::Size& s) {
  return fmt::format("{} x {}", number(s.width), number(s.height));
}

std::string IndicatorScreen::point(const platform::Point& p) {
  return fmt::format("({}, {})", number(p.x), number(p.y));
}
