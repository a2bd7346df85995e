#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugin/indicator/GlobalRecordingIndicatorState.h"

namespace earlink {

class HotkeyIndicatorDismissCountdown;
class HotkeyIndicatorNoticeView;

// What the message card shows.
struct HotkeyIndicatorCardContent {
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::string> actionTitle;
  bool showsDismissControl = false;

  bool operator==(const HotkeyIndicatorCardContent&) const = default;
};

// The texts and tap blocks of the indicator's three kinds of message: the
// error (state `failed`), the notice (state `notice`) and the warning shown
// while recording, processing or starting. The error and notice keep apart:
// setting one never touches the other's fields. The plug-in never removes a
// message by itself; these fields change only on the host's calls. Main
// thread only.
class HotkeyIndicatorMessages final {
 public:
  static constexpr const char* kDefaultErrorMessage = "Unable to Start Recording";

  void setError(std::string message, std::optional<std::string> actionTitle, std::function<void()> onTap);
  void setNotice(std::string message, std::optional<std::string> detail, std::optional<std::string> actionTitle,
                 std::function<void()> onTap);
  // False when the warning is the one already set.
  bool setWarning(std::optional<std::string> warning);

  // Show and hide drop the action titles and tap blocks of both messages;
  // the texts stay. A title never outlives its block, so that no card offers
  // an action that would do nothing.
  void clearActions();

  // The card for a state, none when it shows no card.
  std::optional<HotkeyIndicatorCardContent> cardContent(GlobalRecordingIndicatorState state) const;
  // A click on the card: the tap block of the message the state shows, if
  // any. Called from a copy, so a block that sets a new message is not torn
  // down while it runs.
  void tap(GlobalRecordingIndicatorState state) const;

  // Brings the card's dismiss ring up to date with the countdown: running
  // down to its deadline or frozen where it shows in timed mode while a
  // message with a dismiss control is up, otherwise full and still.
  static void updateRing(const HotkeyIndicatorDismissCountdown& countdown, GlobalRecordingIndicatorState state,
                         HotkeyIndicatorNoticeView* card);
  // The dismiss control can be pressed: the countdown holds a block and the
  // card shows the control.
  static bool dismissControlActive(const HotkeyIndicatorDismissCountdown& countdown,
                                   GlobalRecordingIndicatorState state);

  const std::string& errorMessage() const { return errorMessage_; }
  const std::optional<std::string>& errorActionTitle() const { return errorActionTitle_; }
  const std::function<void()>& errorTapAction() const { return errorTapAction_; }
  const std::string& noticeMessage() const { return noticeMessage_; }
  const std::optional<std::string>& noticeDetail() const { return noticeDetail_; }
  const std::optional<std::string>& noticeActionTitle() const { return noticeActionTitle_; }
  const std::function<void()>& noticeTapAction() const { return noticeTapAction_; }
  const std::optional<std::string>& warningText() const { return warningText_; }

 private:
  std::string errorMessage_ = kDefaultErrorMessage;
  std::optional<std::string> errorActionTitle_;
  std::function<void()> errorTapAction_;
  std::string noticeMessage_;
  std::optional<std::string> noticeDetail_;
  std::optional<std::string> noticeActionTitle_;
  std::function<void()> noticeTapAction_;
  std::optional<std::string> warningText_;
};

// States that show the error or notice card with its dismiss control.
inline bool showsMessageCard(GlobalRecordingIndicatorState state) {
  return state == GlobalRecordingIndicatorState::failed || state == GlobalRecordingIndicatorState::notice;
}

// States that show a warning when one is set.
inline bool showsWarning(GlobalRecordingIndicatorState state) {
  return state == GlobalRecordingIndicatorState::recording || state == GlobalRecordingIndicatorState::processing ||
         state == GlobalRecordingIndicatorState::starting;
}

}  // namespace earlink
