#pragma once

#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Object.h"

// Names of the notifications windows, menus and the application post on the
// default centre, and how a runtime object travels as their sender: posted
// with the object itself, so observers get the window or menu, not only its
// address.
namespace platform {

inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "NSWindowDidResignMainNotification";
inline constexpr const char* kWindowDidChangeOcclusionStateNotification =
    "NSWindowDidChangeOcclusionStateNotification";
inline constexpr const char* kWindowDidEnterFullScreenNotification = "NSWindowDidEnterFullScreenNotification";
inline constexpr const char* kWindowDidExitFullScreenNotification = "NSWindowDidExitFullScreenNotification";
inline constexpr const char* kWindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";
// Posted with the window when it moves to another screen, or when its
// screen's backing scale changes.
inline constexpr const char* kWindowDidChangeScreenNotification = "NSWindowDidChangeScreenNotification";
inline constexpr const char* kWindowDidChangeBackingPropertiesNotification =
    "NSWindowDidChangeBackingPropertiesNotification";
// Posted when this application is hidden or shown again.
inline constexpr const char* kApplicationDidHideNotification = "NSApplicationDidHideNotification";
inline constexpr const char* kApplicationDidUnhideNotification = "NSApplicationDidUnhideNotification";

inline constexpr const char* kMenuDidAddItemNotification = "NSMenuDidAddItemNotification";
inline constexpr const char* kMenuDidChangeItemNotification = "NSMenuDidChangeItemNotification";
// User information key of both menu notifications: the item's index.
inline constexpr const char* kMenuItemIndexKey = "NSMenuItemIndex";

inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "NSApplicationDidFinishLaunchingNotification";

// The identity observers pass to watch one runtime object.
inline const void* notificationIdentity(const runtime::Object& object) { return &object; }

inline void postObjectNotification(NotificationCenter& center, std::string name, const runtime::Id& object,
                                   plist::Value userInfo = {}) {
  center.postObject<runtime::Object>(std::move(name), object, std::move(userInfo));
}

// The runtime object a notification was posted with, or null.
inline runtime::Id notificationObject(const Notification& notification) {
  return notification.senderAs<runtime::Object>();
}

}  // namespace platform
