/*
 * Simulates menus as the user meets them: opening asks the delegate to update the menu, then turns
 * each item into one display line, and choosing sends the item's action to its target or along the
 * application's responder chain. collectLabels walks an item's view depth first, the view itself
 * before its subviews, gathering text field strings.
 */
#include "platform/appkit/sim/MenuTracking.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/StatusItem.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"

namespace platform::sim {

namespace {

void collectLabels(const View& view, std::vector<std::string>& out) {
  if (const auto* field = dynamic_cast<const TextField*>(&view)) out.push_back(field->attributedStringValue().string());
  for (const auto& child : view.subviews()) collectLabels(*child, out);
}

}  // namespace

std::vector<std::string> MenuTracking::open(const std::shared_ptr<Menu>& menu) {
  // A null menu, as for a status item without one, gives no lines and no delegate call.
  if (!menu) return {};
  // The delegate is asked before the items are read, so items it adds or changes show in the
  // lines.
  if (auto delegate = menu->delegate()) kMenuNeedsUpdate.send(delegate, menu);
  std::vector<std::string> lines;
  for (const auto& item : menu->items()) lines.push_back(describe(*item));
  return lines;
}

std::vector<std::string> MenuTracking::clickStatusItem(const StatusItem& item) { return open(item.menu()); }

std::string MenuTracking::describe(const MenuItem& item) {
  if (item.isSeparatorItem()) return "-----";
  // Example: indentation 2, state on, title "Copy", disabled gives "    ✓ Copy (disabled)".
  std::string line(static_cast<std::size_t>(item.indentationLevel()) * 2, ' ');
  if (item.state() == ControlStateValue::On) line += "✓ ";
  if (item.state() == ControlStateValue::Mixed) line += "- ";
  if (item.view()) {
    std::vector<std::string> labels;
    collectLabels(*item.view(), labels);
    line += "[";
    for (std::size_t i = 0; i < labels.size(); ++i) line += (i ? " | " : "") + labels[i];
    line += "]";
  } else {
    line += item.attributedTitle() ? item.attributedTitle()->string() : item.title();
  }
  if (item.submenu()) line += " >";
  if (!item.isEnabled()) line += " (disabled)";
  return line;
}

bool MenuTracking::choose(const std::shared_ptr<MenuItem>& item) {
  // A null, disabled or separator item, or one without an action, reports false and sends nothing.
  if (!item || !item->isEnabled() || item->action().empty() || item->isSeparatorItem()) return false;
  if (auto target = item->target()) return actionSelector(item->action()).send(target, item);
  // Without a target the application sends the action with a null target and the item as sender.
  return Application::shared()->sendAction(item->action(), nullptr, item);
}

}  // namespace platform::sim
