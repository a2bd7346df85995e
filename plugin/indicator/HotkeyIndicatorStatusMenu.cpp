/*
 * Builds the menu-bar item's menu and routes its clicks back to the owner. make() creates the
 * object, turns off automatic enabling, makes it its own menu delegate and builds the menu once.
 * After that, each "menuNeedsUpdate:" calls rebuildMenu, which clears the menu and recreates every
 * row from the public fields: shortcut keys, active source, dictation phase, source groups and
 * floating-icon settings. Each action item targets this object, whose runtime methods forward to
 * the C++ action methods, and those call the matching stored block if one is set. The shortcut row
 * draws each key label as a keycap image.
 */
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/appkit/Application.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SystemColors.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Path.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/MenuInfoRowView.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::AttributedString;
using platform::CGFloat;
using platform::MenuItem;

namespace {

// These strings both register the runtime methods and name the items' actions, so each must match
// exactly or a click finds no method.
constexpr char kNeedsUpdateSelector[] = "menuNeedsUpdate:";
constexpr char kStartDictationSelector[] = "startDictation";
constexpr char kStopDictationSelector[] = "stopDictation";
constexpr char kSelectSourceSelector[] = "selectSource:";
constexpr char kToggleFloatingIconSelector[] = "toggleFloatingIcon";
constexpr char kSelectEdgeSelector[] = "selectEdge:";
constexpr char kQuitSelector[] = "quit";
// Shown as the active microphone whenever the source kind is earbuds, in place of sourceName.
constexpr char kEarbudsSourceName[] = "Quillpods";
constexpr char kLeftSideWord[] = "Left ";
constexpr char kRightSideWord[] = "Right ";
// Room around a keycap's text and the rounding of its frame.
constexpr CGFloat kKeycapTextPadding = 10;
constexpr CGFloat kKeycapCornerRadius = 4;

// Every menu action takes its sender, as the menu sends it.
template <class F>
rt::MethodDefinition statusMenuAction(const char* selector, F act) {
  // The block gets the receiver and the sender and hands both to act; "v24@0:8@16" is the type
  // encoding of a void method taking self, _cmd and one object.
  return {selector, rt::implementationWithBlock([act](HotkeyIndicatorStatusMenu& self, rt::Id sender) {
            act(self, sender);
          }),
          "v24@0:8@16"};
}

std::shared_ptr<MenuItem> separatorItem() { return MenuItem::separator(); }

// A row that cannot be clicked; because make() turns off autoenabling, the flag set here is what
// the menu shows.
std::shared_ptr<MenuItem> disabledViewItem(std::shared_ptr<platform::View> view) {
  auto item = MenuItem::make("");
  item->setView(std::move(view));
  item->setEnabled(false);
  return item;
}

}  // namespace

// Registered once, on first call, through a function-local static; the NSMenuDelegate protocol is
// registered first so the class can adopt it. The init block creates instances through make(), so
// they are owned and already built.
const std::shared_ptr<rt::Class>& HotkeyIndicatorStatusMenu::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = [] {
    rt::registerProtocol("NSMenuDelegate", {"NSObject"});
    return rt::registerClass({
        .name = "HotkeyIndicatorStatusMenu",
        .superclass = rt::rootClass(),
        .protocols = {"NSMenuDelegate"},
        .methods =
            {
                statusMenuAction(kNeedsUpdateSelector, [](HotkeyIndicatorStatusMenu& m, const rt::Id&) { m.rebuildMenu(); }),
                statusMenuAction(kStartDictationSelector,
                                 [](HotkeyIndicatorStatusMenu& m, const rt::Id&) { m.startDictation(); }),
                statusMenuAction(kStopDictationSelector,
                                 [](HotkeyIndicatorStatusMenu& m, const rt::Id&) { m.stopDictation(); }),
                statusMenuAction(kSelectSourceSelector,
                                 [](HotkeyIndicatorStatusMenu& m, const rt::Id& sender) { m.selectSource(sender); }),
                statusMenuAction(kToggleFloatingIconSelector,
                                 [](HotkeyIndicatorStatusMenu& m, const rt::Id&) { m.toggleFloatingIcon(); }),
                statusMenuAction(kSelectEdgeSelector,
                                 [](HotkeyIndicatorStatusMenu& m, const rt::Id& sender) { m.selectEdge(sender); }),
                statusMenuAction(kQuitSelector, [](HotkeyIndicatorStatusMenu& m, const rt::Id&) { m.quit(); }),
            },
        .init = [] { return rt::Id(HotkeyIndicatorStatusMenu::make()); },
    });
  }();
  return cls;
}

HotkeyIndicatorStatusMenu::HotkeyIndicatorStatusMenu(Key) : Object(runtimeClass()) {}

std::shared_ptr<HotkeyIndicatorStatusMenu> HotkeyIndicatorStatusMenu::make() {
  auto statusMenu = std::make_shared<HotkeyIndicatorStatusMenu>(Key());
  // With autoenabling off, the enabled flags set in rebuildMenu stand as set, which is how Start
  // Dictation is greyed out and sources are locked.
  statusMenu->menu_->setAutoenablesItems(false);
  // The menu holds its delegate weakly, so the menu does not keep its owner.
  statusMenu->menu_->setDelegate(statusMenu);
  // The menu has its items before the first "menuNeedsUpdate:" arrives.
  statusMenu->rebuildMenu();
  return statusMenu;
}

// ---- Text styles -------------------------------------------------------------------

const platform::Font& HotkeyIndicatorStatusMenu::menuFont() {
  static const platform::Font font = platform::Font::menuFont(0);
  return font;
}

const platform::TextAttributes& HotkeyIndicatorStatusMenu::secondaryMenuTextAttributes() {
  static const platform::TextAttributes attributes{.font = menuFont(),
                                                   .foregroundColor = platform::system_colors::secondaryLabelColor()};
  return attributes;
}

std::shared_ptr<platform::TextAttachment> HotkeyIndicatorStatusMenu::keycapAttachment(const std::string& label) {
  const platform::Font& font = menuFont();
  const platform::Size textSize{font.widthOf(label), font.lineHeight()};
  // The text width is rounded up and padded by 10, but never under the minimum: a label 6.3 wide
  // gives max(7 + 10, 20) = 20, one 31.2 wide gives 42.
  const CGFloat width = std::max(std::ceil(textSize.width) + kKeycapTextPadding, kKeycapMinimumWidth);
  // The block runs each time the image is drawn and captures the label and its measured size by
  // value; without a current graphics context it draws nothing and answers false.
  auto image = platform::Image::make(platform::Size{width, kKeycapHeight}, false, [label, textSize](const platform::Rect& rect) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context) return false;
    context->setStrokeColor(platform::system_colors::tertiaryLabelColor());
    context->setLineWidth(1);
    // Insetting by half a point keeps the 1-point stroke wholly inside the image instead of half
    // of it being clipped at the edges.
    context->strokePath(platform::Path::roundedRect(rect.insetBy(0.5, 0.5), kKeycapCornerRadius, kKeycapCornerRadius));
    // Centres the text: in a cap 20 wide and 19 high, text 6 wide and 15 high starts at (7, 2).
    const platform::Point origin{(rect.width() - textSize.width) * 0.5, (rect.height() - textSize.height) * 0.5};
    context->setFillColor(platform::system_colors::secondaryLabelColor());
    context->drawText(label, origin, platform::Rect{origin, textSize});
    return true;
  });
  auto attachment = std::make_shared<platform::TextAttachment>();
  attachment->image = image;
  // The bounds move the cap's origin by the font's descender less one point, so it lines up with
  // the row's text instead of resting on the baseline.
  attachment->bounds = platform::Rect::make(0, font.descender() - 1, width, kKeycapHeight);
  return attachment;
}

AttributedString HotkeyIndicatorStatusMenu::shortcutValue(const std::vector<std::string>& keys) {
  AttributedString value;
  const platform::TextAttributes& secondary = secondaryMenuTextAttributes();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Keys are separated by one secondary-style space, with none before the first.
    if (i > 0) value.append(AttributedString(" ", secondary));
    const std::string& label = keys[i];
    std::optional<std::string> side;
    std::string rest = label;
    // rfind(prefix, 0) == 0 tests for a prefix, and sizeof minus one is the prefix length without
    // the null, so "Left ⌥" gives side "Left" and cap "⌥"; the trailing space keeps a label such
    // as "Leftover" whole.
    if (label.rfind(kLeftSideWord, 0) == 0) {
      side = "Left";
      rest = label.substr(sizeof(kLeftSideWord) - 1);
    } else if (label.rfind(kRightSideWord, 0) == 0) {
      side = "Right";
      rest = label.substr(sizeof(kRightSideWord) - 1);
    }
    // The side word is plain secondary text before the cap; only the rest of the label goes into
    // the keycap.
    if (side) value.append(AttributedString(*side + " ", secondary));
    value.append(AttributedString::withAttachment(keycapAttachment(rest)));
  }
  return value;
}

// ---- Menu ----------------------------------------------------------------------------

std::shared_ptr<MenuItem> HotkeyIndicatorStatusMenu::actionItem(const std::string& title, const std::string& action) {
  auto item = MenuItem::make(title, action);
  // Every action item targets this object, so the registered runtime methods receive the clicks;
  // shared_from_this needs the object to be owned by a shared_ptr, which make() ensures.
  item->setTarget(shared_from_this());
  return item;
}

void HotkeyIndicatorStatusMenu::rebuildMenu() {
  // Clearing first means each rebuild shows exactly the current fields, with no rows left over.
  menu_->removeAllItems();
  const platform::TextAttributes& secondary = secondaryMenuTextAttributes();

  menu_->addItem(disabledViewItem(MenuInfoRowView::make("Dictation Shortcut", shortcutValue(dictationHotkeyKeys))));
  menu_->addItem(separatorItem());
  const std::string microphone = sourceKind == MenuBarSourceKind::earbuds ? kEarbudsSourceName : sourceName;
  menu_->addItem(disabledViewItem(MenuInfoRowView::make("Active Microphone", AttributedString(microphone, secondary))));
  menu_->addItem(separatorItem());

  // While dictating only Stop is offered; otherwise Start is shown, enabled only in the idle phase
  // and greyed out in any other.
  if (dictationPhase == DictationPhase::dictating) {
    menu_->addItem(actionItem("Stop Dictation", kStopDictationSelector));
  } else {
    auto start = actionItem("Start Dictation", kStartDictationSelector);
    start->setEnabled(dictationPhase == DictationPhase::idle);
    menu_->addItem(start);
  }

  // No microphone change while audio is being captured.
  const bool sourcesLocked = isCapturingAudio(dictationPhase);
  // Each group gets a separator and a disabled header, then its sources indented one level; a
  // source is enabled only if it is enabled itself and sources are not locked. Its identifier
  // rides along as the represented object that selectSource reads back.
  for (const MenuBarSourceGroup& group : sourceGroups) {
    menu_->addItem(separatorItem());
    auto header = MenuItem::make(group.title);
    header->setAttributedTitle(AttributedString(group.title, secondary));
    header->setEnabled(false);
    menu_->addItem(header);
    for (const MenuBarSourceItem& source : group.items) {
      auto item = actionItem(source.name, kSelectSourceSelector);
      item->setRepresentedObject(source.identifier);
      item->setState(source.isSelected ? platform::ControlStateValue::On : platform::ControlStateValue::Off);
      item->setIndentationLevel(1);
      item->setEnabled(source.isEnabled && !sourcesLocked);
      menu_->addItem(item);
    }
  }
  menu_->addItem(separatorItem());

  auto floatingIcon = actionItem("Always Show Floating Orvane Icon", kToggleFloatingIconSelector);
  floatingIcon->setState(floatingIconAlwaysVisible ? platform::ControlStateValue::On : platform::ControlStateValue::Off);
  menu_->addItem(floatingIcon);

  // The submenu also turns off autoenabling; each edge's tag is its raw value, which selectEdge
  // turns back into an edge, and only the current floatingEdge is checked.
  auto positions = platform::Menu::make("Floating Icon Position");
  positions->setAutoenablesItems(false);
  for (FloatingIndicatorEdge edge : kFloatingIndicatorEdgeAllCases) {
    auto item = actionItem(std::string(title(edge)), kSelectEdgeSelector);
    item->setTag(static_cast<long>(edge));
    item->setState(edge == floatingEdge ? platform::ControlStateValue::On : platform::ControlStateValue::Off);
    positions->addItem(item);
  }
  auto position = MenuItem::make("Floating Icon Position");
  position->setSubmenu(positions);
  menu_->addItem(position);

  menu_->addItem(actionItem("Quit Orvane", kQuitSelector));
}

// ---- Actions ---------------------------------------------------------------------------
// Each block is called from a copy, so a block that replaces itself while it
// runs stays alive until it returns.

void HotkeyIndicatorStatusMenu::startDictation() {
  // With no block set the click does nothing.
  if (auto action = startDictationAction) action();
}

void HotkeyIndicatorStatusMenu::stopDictation() {
  if (auto action = stopDictationAction) action();
}

void HotkeyIndicatorStatusMenu::selectSource(const rt::Id& sender) {
  // Only a menu item whose represented object is a string is acted on; any other sender is
  // ignored.
  auto item = std::dynamic_pointer_cast<MenuItem>(sender);
  if (!item || !item->representedObject().is_string()) return;
  const std::string identifier = item->representedObject().get<std::string>();
  if (auto action = selectSourceAction) action(identifier);
}

void HotkeyIndicatorStatusMenu::toggleFloatingIcon() {
  // The check mark follows only when the host answers with the new setting.
  if (auto action = setFloatingIconVisibleAction) action(!floatingIconAlwaysVisible);
}

void HotkeyIndicatorStatusMenu::selectEdge(const rt::Id& sender) {
  auto item = std::dynamic_pointer_cast<MenuItem>(sender);
  if (!item) return;
  // A tag that maps to no edge is ignored, as is a sender that is not a menu item.
  std::optional<FloatingIndicatorEdge> edge = floatingIndicatorEdgeFromRawValue(item->tag());
  if (!edge) return;
  if (auto action = selectEdgeAction) action(*edge);
}

// Ends the whole application, naming this object as the sender.
void HotkeyIndicatorStatusMenu::quit() { platform::Application::shared()->terminate(shared_from_this()); }

}  // namespace earlink
