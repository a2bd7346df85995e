/*
 * Owns a menu-bar status item, its menu, and a wash view placed over the item's button. make
 * builds the item and then configures the button. setSource and setHotkeyName update the stored
 * text and redraw the icon and the tool tip. For earbuds the button gets a blank image as wide as
 * the icon, and the wash view draws the icon at menu-bar height through drawConnectedWash. For
 * other sources the wash is hidden and the button shows the template icon. The destructor removes
 * the item from the status bar.
 */
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"

#include <algorithm>

#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/Window.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorConnectedWash.h"
#include "plugin/text/UnicodeText.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;

const std::shared_ptr<rt::Class>& HotkeyIndicatorStatusItem::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorStatusItem",
      .superclass = rt::rootClass(),
      .init = [] { return rt::Id(HotkeyIndicatorStatusItem::make()); },
  });
  return cls;
}

HotkeyIndicatorStatusItem::HotkeyIndicatorStatusItem(Key)
    : Object(runtimeClass()),
      item_(platform::StatusBar::system().statusItemWithLength(platform::kVariableStatusItemLength)),
      statusMenu_(HotkeyIndicatorStatusMenu::make()),
      connectedWashView_(HotkeyIndicatorConnectedWashView::make()) {}

std::shared_ptr<HotkeyIndicatorStatusItem> HotkeyIndicatorStatusItem::make() {
  auto statusItem = std::make_shared<HotkeyIndicatorStatusItem>(Key());
  // Configuration runs on the finished, shared object, after construction.
  statusItem->configureButton();
  return statusItem;
}

HotkeyIndicatorStatusItem::~HotkeyIndicatorStatusItem() { platform::StatusBar::system().removeStatusItem(item_); }

void HotkeyIndicatorStatusItem::configureButton() {
  const auto& button = item_->button();
  // Without a button nothing is set up: no wash view, menu or tool tip.
  if (!button) return;
  button->setImagePosition(platform::CellImagePosition::ImageOnly);
  connectedWashView_->setImageScaling(platform::ImageScaling::None);
  connectedWashView_->setHidden(true);
  // The wash view is a subview of the button, above the button's own image.
  button->addSubview(connectedWashView_);
  refreshImage();
  item_->setMenu(statusMenu_->menu());
  refreshToolTip();
}

void HotkeyIndicatorStatusItem::setHotkeyName(std::string name) {
  hotkeyName_ = std::move(name);
  refreshToolTip();
}

void HotkeyIndicatorStatusItem::setSource(const std::string& name, MenuBarSourceKind kind) {
  // Trims through UTF-16. An empty or whitespace-only name falls back to kDefaultSourceName.
  std::string trimmed = UnicodeText::toUTF8(UnicodeText::trimWhitespaceAndNewlines(UnicodeText::toUTF16(name)));
  if (trimmed.empty()) trimmed = kDefaultSourceName;
  // An unchanged name and kind skip the menu update and the redraw.
  if (trimmed == sourceName_ && kind == sourceKind_) return;
  sourceName_ = trimmed;
  sourceKind_ = kind;
  statusMenu_->sourceName = sourceName_;
  statusMenu_->sourceKind = sourceKind_;
  refreshImage();
  refreshToolTip();
}

void HotkeyIndicatorStatusItem::refreshToolTip() {
  if (const auto& button = item_->button()) {
    button->setToolTip("Orvane dictation \u00B7 " + sourceName_ + " \u00B7 Press " + hotkeyName_);
  }
}

void HotkeyIndicatorStatusItem::refreshImage() {
  const char* name =
      sourceKind_ == MenuBarSourceKind::earbuds ? kEarbudsMenuBarImageName : kDeviceMicrophoneMenuBarImageName;
  std::shared_ptr<platform::Image> named = platform::Image::named(name);
  // Without the asset the button keeps what it shows.
  if (!named) return;
  std::shared_ptr<platform::Image> icon = named->copy();
  const platform::Size size = icon->size();
  // Written so that a zero or NaN height stops before the division.
  if (!(size.height > 0)) return;
  // Scales to kIconHeight and keeps the aspect ratio: an image twice as wide as tall becomes
  // 2·kIconHeight wide.
  icon->setSize(platform::Size{size.width / size.height * kIconHeight, kIconHeight});
  // A template image is tinted by the system to match the menu bar.
  icon->setTemplate(true);

  const auto& button = item_->button();
  if (sourceKind_ != MenuBarSourceKind::earbuds || !button) {
    connectedWashView_->setHidden(true);
    if (button) button->setImage(icon);
    return;
  }

  // The button keeps the icon's width while the wash over it shows the icon.
  button->setImage(platform::Image::make(icon->size(), false, [](const platform::Rect&) { return true; }));
  const auto window = std::dynamic_pointer_cast<platform::Window>(button->window());
  // The height comes from the button's window when there is one, otherwise from the status bar's
  // thickness.
  const CGFloat menuBarHeight = window ? window->frame().height() : platform::StatusBar::system().thickness();
  const platform::Rect bounds = button->bounds();
  const CGFloat washHeight = std::max(menuBarHeight, bounds.height());
  auto wash = platform::Image::make(platform::Size{bounds.width(), washHeight}, false,
                                    [icon](const platform::Rect& rect) {
                                      drawConnectedWash(icon, rect);
                                      return true;
                                    });
  // Drawn anew on every display, so it follows appearance changes.
  wash->setCacheMode(platform::ImageCacheMode::Never);
  connectedWashView_->setImage(wash);
  // Centred vertically on the button. Example: button height 22 and wash height 24 put the wash at
  // y −1.
  connectedWashView_->setFrame(
      platform::Rect::make(0, (bounds.height() - washHeight) * 0.5, bounds.width(), washHeight));
  connectedWashView_->setHidden(false);
}

}  // namespace earlink
