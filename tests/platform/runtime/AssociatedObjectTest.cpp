/*
 * Tests associations stored on an object under address keys. A stored value is held strongly by
 * its owner. It is released when it is replaced, when it is cleared, or when the owner dies. It
 * may also call back into its owner from its own destructor. Weak pointers watch each lifetime
 * without extending it.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Runtime.h"

namespace platform::runtime {
namespace {

// Keys are addresses of private statics, one per kind of association.
const char kDelegateKey = 0;
// Both keys hold the same value, so only their distinct addresses keep the two associations apart.
const char kOtherKey = 0;

class AssociatedObjectTest : public ::testing::Test {
 protected:
  static Id makeObject() { return std::make_shared<Object>(rootClass()); }
};

TEST_F(AssociatedObjectTest, AnAssociationKeepsItsValueAliveUntilTheOwnerDies) {
  auto channel = makeObject();
  std::weak_ptr<Object> delegate;
  {
    auto made = makeObject();
    delegate = made;
    // Once this block ends, the owner's association is the only strong reference left to made.
    channel->setAssociatedObject(&kDelegateKey, made);
  }
  ASSERT_FALSE(delegate.expired());
  EXPECT_EQ(channel->associatedObject(&kDelegateKey), delegate.lock());
  EXPECT_EQ(channel->associatedObject(&kOtherKey), nullptr);
  channel.reset();
  EXPECT_TRUE(delegate.expired());
}

TEST_F(AssociatedObjectTest, ReplacingOrRemovingReleasesTheFormerValue) {
  auto channel = makeObject();
  auto first = makeObject();
  auto second = makeObject();
  std::weak_ptr<Object> firstWeak = first, secondWeak = second;
  channel->setAssociatedObject(&kDelegateKey, std::move(first));
  channel->setAssociatedObject(&kOtherKey, makeObject());

  channel->setAssociatedObject(&kDelegateKey, std::move(second));
  // Storing a new value under the same key drops the old one at once, so first is gone here.
  EXPECT_TRUE(firstWeak.expired());
  EXPECT_EQ(channel->associatedObject(&kDelegateKey), secondWeak.lock());

  // Setting null removes this one entry; the value under kOtherKey survives, as the next checks
  // show.
  channel->setAssociatedObject(&kDelegateKey, nullptr);
  EXPECT_TRUE(secondWeak.expired());
  EXPECT_EQ(channel->associatedObject(&kDelegateKey), nullptr);
  EXPECT_NE(channel->associatedObject(&kOtherKey), nullptr);

  channel->removeAssociatedObjects();
  EXPECT_EQ(channel->associatedObject(&kOtherKey), nullptr);
}

// A value whose destructor touches its owner again, as a delegate that detaches
// itself would.
class Reentrant : public Object {
 public:
  Reentrant(Id owner) : Object(rootClass()), owner_(owner) {}
  ~Reentrant() override {
    // This runs while the owner is in the middle of releasing this value. The weak owner_ means
    // the value never keeps its owner alive.
    if (auto owner = owner_.lock()) owner->setAssociatedObject(&kOtherKey, nullptr);
  }

 private:
  std::weak_ptr<Object> owner_;
};

TEST_F(AssociatedObjectTest, AReleasedValueMayUseItsOwnerFromItsDestructor) {
  auto channel = makeObject();
  channel->setAssociatedObject(&kOtherKey, makeObject());
  channel->setAssociatedObject(&kDelegateKey, std::make_shared<Reentrant>(channel));
  // Clearing kDelegateKey destroys the Reentrant, whose destructor clears kOtherKey on the same
  // owner. The nested call must be allowed and must take effect.
  channel->setAssociatedObject(&kDelegateKey, nullptr);
  EXPECT_EQ(channel->associatedObject(&kOtherKey), nullptr);
}

}  // namespace
}  // namespace platform::runtime
