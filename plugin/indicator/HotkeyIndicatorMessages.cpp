/*
 * Keeps the error, notice and warning texts with their tap blocks and maps the indicator state to
 * what the message card shows. Each setter replaces every field of its one message at once;
 * cardContent and tap read them by state. The two static helpers work only from a countdown and
 * the state, keeping the card's dismiss ring and dismiss control in step with the countdown.
 */
#include "plugin/indicator/HotkeyIndicatorMessages.h"

#include <utility>

#include "platform/quartz/Transaction.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"

namespace earlink {

namespace {
// The same key the card uses when it starts its ring animation, so removing by it stops that ring.
constexpr const char* kMessageRingAnimationKey = "message-timeout";
}  // namespace

void HotkeyIndicatorMessages::setError(std::string message, std::optional<std::string> actionTitle,
                                       std::function<void()> onTap) {
  errorMessage_ = std::move(message);
  errorActionTitle_ = std::move(actionTitle);
  errorTapAction_ = std::move(onTap);
}

void HotkeyIndicatorMessages::setNotice(std::string message, std::optional<std::string> detail,
                                        std::optional<std::string> actionTitle, std::function<void()> onTap) {
  noticeMessage_ = std::move(message);
  noticeDetail_ = std::move(detail);
  noticeActionTitle_ = std::move(actionTitle);
  noticeTapAction_ = std::move(onTap);
}

bool HotkeyIndicatorMessages::setWarning(std::optional<std::string> warning) {
  // Equal when both are unset or hold the same text, so a repeated call reports no change.
  if (warning == warningText_) return false;
  warningText_ = std::move(warning);
  return true;
}

void HotkeyIndicatorMessages::clearActions() {
  noticeTapAction_ = nullptr;
  noticeActionTitle_.reset();
  errorActionTitle_.reset();
  errorTapAction_ = nullptr;
}

std::optional<HotkeyIndicatorCardContent> HotkeyIndicatorMessages::cardContent(
    GlobalRecordingIndicatorState state) const {
  switch (state) {
    case GlobalRecordingIndicatorState::failed:
      return HotkeyIndicatorCardContent{errorMessage_, std::nullopt, errorActionTitle_, true};
    case GlobalRecordingIndicatorState::notice:
      return HotkeyIndicatorCardContent{noticeMessage_, noticeDetail_, noticeActionTitle_, true};
    case GlobalRecordingIndicatorState::recording:
    case GlobalRecordingIndicatorState::processing:
    case GlobalRecordingIndicatorState::starting:
      // A warning card carries no detail, action or dismiss control.
      if (warningText_) return HotkeyIndicatorCardContent{*warningText_, std::nullopt, std::nullopt, false};
      return std::nullopt;
    case GlobalRecordingIndicatorState::resting:
      break;
  }
  return std::nullopt;
}

void HotkeyIndicatorMessages::tap(GlobalRecordingIndicatorState state) const {
  std::function<void()> action;
  if (state == GlobalRecordingIndicatorState::notice) {
    action = noticeTapAction_;
  } else if (state == GlobalRecordingIndicatorState::failed) {
    action = errorTapAction_;
  }
  if (action) action();
}

void HotkeyIndicatorMessages::updateRing(const HotkeyIndicatorDismissCountdown& countdown,
                                         GlobalRecordingIndicatorState state, HotkeyIndicatorNoticeView* card) {
  if (!card) return;
  // Timing applies only while a failed or notice card is up and the countdown has a duration;
  // unpaused with no deadline leaves the ring as it is.
  if (countdown.duration() && showsMessageCard(state)) {
    if (countdown.isPaused()) {
      card->pauseRing();
    } else if (countdown.deadline()) {
      card->startRing(*countdown.duration(), *countdown.deadline());
    }
    return;
  }
  // Otherwise the running animation goes and strokeStart returns to 0 without an implicit
  // animation, which leaves the ring full.
  card->dismissRing()->removeAnimationForKey(kMessageRingAnimationKey);
  platform::ActionsDisabledScope quiet;
  card->dismissRing()->setStrokeStart(0);
}

bool HotkeyIndicatorMessages::dismissControlActive(const HotkeyIndicatorDismissCountdown& countdown,
                                                   GlobalRecordingIndicatorState state) {
  return countdown.dismissAction() != nullptr && showsMessageCard(state);
}

}  // namespace earlink
