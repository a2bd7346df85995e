/*
 * Connects the window-server calls to the shared simulated screen world, which answers
 * window-list, level and display-bounds queries. Only the rectangle dictionary conversion is
 * computed here.
 */
#include "platform/appkit/WindowServer.h"

#include "platform/appkit/sim/ScreenWorld.h"

namespace platform::cg {

std::optional<plist::Value> windowListCopyWindowInfo(std::uint32_t options, WindowID relativeToWindow) {
  return sim::ScreenWorld::shared().windowList(options, relativeToWindow);
}

std::int32_t windowLevelForKey(std::int32_t key) { return sim::ScreenWorld::shared().windowLevel(key); }

std::optional<Rect> rectMakeWithDictionaryRepresentation(const plist::Value& dictionary) {
  // All four keys must be present as numbers; any missing one gives none. For example
  // {X:0,Y:0,Width:10} fails.
  if (!dictionary.is_object()) return std::nullopt;
  auto x = plist::getDouble(dictionary, "X");
  auto y = plist::getDouble(dictionary, "Y");
  auto width = plist::getDouble(dictionary, "Width");
  auto height = plist::getDouble(dictionary, "Height");
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect::make(*x, *y, *width, *height);
}

plist::Value rectCreateDictionaryRepresentation(const Rect& rect) {
  plist::Value dictionary = plist::Value::object();
  // Writes the same four keys the reader expects, so a rectangle round-trips through a dictionary.
  dictionary["X"] = rect.origin.x;
  dictionary["Y"] = rect.origin.y;
  dictionary["Width"] = rect.size.width;
  dictionary["Height"] = rect.size.height;
  return dictionary;
}

Rect displayBounds(DirectDisplayID display) { return sim::ScreenWorld::shared().displayBounds(display); }

}  // namespace platform::cg
