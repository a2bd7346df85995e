/*
 * Routes Apple events to registered handlers and records each one's fate in a Delivery. dispatch()
 * builds the event and its reply, pushes the delivery onto current_ so the current-event getters
 * see it while the handler runs, sends the handler's selector, then replies unless the handler
 * suspended it. Suspending moves the delivery from current_ into suspended_ under a new id;
 * resuming takes it out and replies.
 */
#include "platform/appkit/AppleEventManager.h"

#include <algorithm>

#include "platform/appkit/DelegateSignatures.h"
#include "platform/foundation/Clock.h"

namespace platform {

AppleEventManager& AppleEventManager::shared() {
  static auto* manager = new AppleEventManager(Key());
  return *manager;
}

void AppleEventManager::setEventHandler(const runtime::Id& handler, std::string selector, FourCharCode eventClass,
                                        FourCharCode eventID) {
  // Assigning to the (class, id) key replaces any earlier handler; only a weak reference is kept.
  handlers_[{eventClass, eventID}] = Handler{handler, std::move(selector)};
}

void AppleEventManager::removeEventHandler(FourCharCode eventClass, FourCharCode eventID) {
  handlers_.erase({eventClass, eventID});
}

std::optional<AppleEventManager::Registration> AppleEventManager::eventHandler(FourCharCode eventClass,
                                                                               FourCharCode eventID) const {
  auto it = handlers_.find({eventClass, eventID});
  if (it == handlers_.end()) return std::nullopt;
  // The handler is null when it has gone while its registration stays.
  return Registration{it->second.handler.lock(), it->second.selector};
}

std::shared_ptr<AppleEventDescriptor> AppleEventManager::currentAppleEvent() const {
  return current_.empty() ? nullptr : current_.back()->event;
}

std::shared_ptr<AppleEventDescriptor> AppleEventManager::currentReplyAppleEvent() const {
  return current_.empty() ? nullptr : current_.back()->reply;
}

std::optional<AppleEventManager::SuspensionID> AppleEventManager::suspendCurrentAppleEvent() {
  // Popping makes currentAppleEvent() stop reporting it; ids start at 1 and only increase, so none
  // is handed out twice.
  if (current_.empty() || !givesSuspensionIDs_) return std::nullopt;
  std::shared_ptr<Delivery> delivery = current_.back();
  current_.pop_back();
  delivery->suspended = true;
  const SuspensionID suspension = nextSuspension_++;
  suspended_[suspension] = delivery;
  return suspension;
}

void AppleEventManager::setCurrentAppleEventAndReplyBySuspensionID(SuspensionID suspension) {
  auto it = suspended_.find(suspension);
  // An unknown id does nothing; calling twice pushes the same delivery twice.
  if (it != suspended_.end()) current_.push_back(it->second);
}

void AppleEventManager::resumeWithSuspensionID(SuspensionID suspension) {
  // Counted even when the id is unknown or already resumed.
  ++resumeCalls_;
  auto it = suspended_.find(suspension);
  if (it == suspended_.end()) return;
  std::shared_ptr<Delivery> delivery = it->second;
  suspended_.erase(it);
  // Removes every copy pushed by setCurrentAppleEventAndReplyBySuspensionID, so a resumed event is
  // no longer current.
  std::erase(current_, delivery);
  reply(*delivery);
}

std::shared_ptr<AppleEventManager::Delivery> AppleEventManager::dispatch(FourCharCode eventClass,
                                                                         FourCharCode eventID) {
  auto delivery = std::make_shared<Delivery>();
  delivery->event = AppleEventDescriptor::make(eventClass, eventID);
  delivery->reply = AppleEventDescriptor::make(kAEAnswer, kAEAnswer);
  runtime::Id handler;
  std::string selector;
  if (auto it = handlers_.find({eventClass, eventID}); it != handlers_.end()) {
    // A handler that has gone leaves `handler` null, so nothing is sent and the reply carries the
    // not-handled error.
    handler = it->second.handler.lock();
    selector = it->second.selector;
  }
  current_.push_back(delivery);
  if (handler) {
    delivery->handled = appleEventHandlerSelector(selector).send(*handler, delivery->event, delivery->reply);
  }
  // Erased by value, since a suspending handler has already popped it.
  std::erase(current_, delivery);
  if (!delivery->handled) delivery->replyError = kAEEventNotHandledError;
  // A suspended delivery stays unreplied until resumeWithSuspensionID.
  if (!delivery->suspended) reply(*delivery);
  return delivery;
}

void AppleEventManager::reply(Delivery& delivery) {
  // The flag keeps replyTime at the first reply.
  if (delivery.replied) return;
  delivery.replied = true;
  delivery.replyTime = uptime();
}

// nextSuspension_ is kept, so ids stay unique across resets.
void AppleEventManager::reset() {
  handlers_.clear();
  current_.clear();
  suspended_.clear();
  givesSuspensionIDs_ = true;
  resumeCalls_ = 0;
}

}  // namespace platform
