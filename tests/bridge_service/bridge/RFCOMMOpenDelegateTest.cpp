/*
 * Tests RFCOMMOpenDelegate, the per-open object that records a session generation, an open index
 * and the open's result, and forwards other channel callbacks to a target. The first test fetches
 * the delegate that a live session left on its channel through origin. It checks the logged open
 * entries and the selectors it answers, and that once the bridge is gone it stops answering the
 * data selector and ignores data. The second builds a delegate directly with make and a completion
 * callback, and shows that a null channel neither stores nor finds a delegate while completions
 * still reach the callback.
 */
#include "bridge_service/rfcomm_io/RFCOMMOpenDelegate.h"

#include <gtest/gtest.h>

#include "platform/runtime/Runtime.h"
#include "tests/bridge_service/bridge/BridgeTestFixture.h"

namespace earlink::bridge::testing {
namespace {

namespace rt = platform::runtime;

class RFCOMMOpenDelegateTest : public BridgeTest {};

TEST_F(RFCOMMOpenDelegateTest, RecordsItsResultAndForwardsTheRestToItsTarget) {
  auto device = connectedSession(1);
  auto ch = channel(device);
  // origin returns the delegate retained on the channel, carrying session 1's generation and its
  // completed open.
  auto delegate = RFCOMMOpenDelegate::origin(ch);
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->generation(), 1u);
  EXPECT_TRUE(delegate->hasCompletion());
  EXPECT_TRUE(rt::respondsToSelector(*delegate, RFCOMMOpenDelegate::kDataSelector));
  EXPECT_TRUE(rt::respondsToSelector(*delegate, RFCOMMOpenDelegate::kOpenCompleteSelector));
  EXPECT_FALSE(rt::respondsToSelector(*delegate, "somethingElse:"));
  EXPECT_TRUE(logs.contains("open-completion entry generation=1 open=1 channel=" + ch->description() + " status=0"));
  EXPECT_TRUE(logs.contains("open issued generation=1 open=1"));

  bridge.reset();
  env.runUntilIdle();
  // With the bridge destroyed, the delegate has no target, so it no longer answers the data
  // selector.
  EXPECT_FALSE(rt::respondsToSelector(*delegate, RFCOMMOpenDelegate::kDataSelector));
  delegate->rfcommChannelData(ch, "x", 1);  // nobody to forward to: nothing happens
}

TEST_F(RFCOMMOpenDelegateTest, WithoutAResultItHasNoCompletionAndNothingRidesOnANullChannel) {
  int calls = 0;
  // Generation 4 and open 9 appear as such in the log. The empty argument gives the delegate no
  // target.
  auto delegate = RFCOMMOpenDelegate::make(4, 9, {}, [&](const ChannelPtr&, std::int32_t) { calls++; });
  EXPECT_FALSE(delegate->hasCompletion());
  // Retaining on a null channel stores nothing, so origin(nullptr) finds no delegate.
  delegate->retainOn(nullptr);
  EXPECT_EQ(RFCOMMOpenDelegate::origin(nullptr), nullptr);
  // Both completions reach the callback, including the second one after a result was already
  // recorded. The log shows the first one's status 913 with a nil channel.
  delegate->rfcommChannelOpenComplete(nullptr, 913);
  delegate->rfcommChannelOpenComplete(nullptr, 0);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(delegate->hasCompletion());
  EXPECT_TRUE(logs.contains("open-completion entry generation=4 open=9 channel=nil status=913"));
}

}  // namespace
}  // namespace earlink::bridge::testing
