/*
 * Tests the process-wide class registry. It covers lookup by name, the rule that the first
 * registration of a name wins, and making instances through a class's plain init. It also checks
 * kind tests along the superclass chain and protocol conformance through inherited,
 * late-registered and cyclic protocols. A class registered without a superclass hangs off the root
 * class, whose name is "NSObject".
 */
#include <gtest/gtest.h>

#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform::runtime {
namespace {

class Widget : public Object {
 public:
  using Object::Object;
};

std::shared_ptr<Class> registerWidgetClass(std::string name, std::shared_ptr<Class> superclass = nullptr) {
  // A null superclass makes the root class the superclass, as the second test checks.
  return registerClass({.name = std::move(name), .superclass = std::move(superclass)});
}

TEST(RuntimeRegistryTest, UnknownNameHasNoClass) {
  EXPECT_EQ(classNamed("RegistryTestNobodyRegisteredThis"), nullptr);
  EXPECT_EQ(classNamed(""), nullptr);
  // An empty name is not registered: registerClass answers null.
  EXPECT_EQ(registerClass({.name = ""}), nullptr);
}

TEST(RuntimeRegistryTest, RegisteredClassIsFoundByNameAndNamesItsInstances) {
  auto cls = registerWidgetClass("RegistryTestWidget");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(classNamed("RegistryTestWidget"), cls);
  EXPECT_EQ(cls->superclass(), rootClass());
  auto widget = std::make_shared<Widget>(cls);
  EXPECT_EQ(className(*widget), "RegistryTestWidget");
  // An object made with a null class reports the root class's name.
  EXPECT_EQ(className(Object(nullptr)), "NSObject");
}

TEST(RuntimeRegistryTest, FirstRegistrationOfANameWins) {
  auto first = registerWidgetClass("RegistryTestTwice");
  // This registration's superclass and methods are dropped; the earlier class comes back
  // unchanged.
  auto second = registerClass({.name = "RegistryTestTwice",
                               .superclass = registerWidgetClass("RegistryTestOtherBase"),
                               .methods = {{"extra", implementationWithBlock([](Object&) {}), ""}}});
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->superclass(), rootClass());
  EXPECT_FALSE(instancesRespondToSelector(*first, "extra"));
}

TEST(RuntimeRegistryTest, HostCreatesAClassByNameThroughItsPlainInit) {
  registerClass({.name = "RegistryTestCreatable",
                 .init = [] { return std::make_shared<Widget>(classNamed("RegistryTestCreatable")); }});
  auto cls = classNamed("RegistryTestCreatable");
  ASSERT_NE(cls, nullptr);
  Id made = createInstance(*cls);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<Widget>(made), nullptr);
  EXPECT_EQ(className(*made), "RegistryTestCreatable");
  // The root class can be created plainly without any init being given.
  EXPECT_EQ(className(*createInstance(*rootClass())), "NSObject");
}

TEST(RuntimeRegistryDeathTest, PlainInitOfAClassWithADesignatedInitialiserStopsTheProcess) {
  // The threadsafe death test style runs the test again in the child, rather than forking a
  // process that other threads have touched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto cls = registerWidgetClass("RegistryTestDesignatedOnly");
  // A class registered without init cannot be created plainly; the process stops with a message
  // that names the class.
  EXPECT_DEATH(createInstance(*cls), "RegistryTestDesignatedOnly: init is unavailable");
}

TEST(RuntimeRegistryTest, KindOfFollowsTheSuperclassChain) {
  auto base = registerWidgetClass("RegistryTestKindBase");
  auto derived = registerWidgetClass("RegistryTestKindDerived", base);
  auto other = registerWidgetClass("RegistryTestKindOther");
  auto instance = std::make_shared<Widget>(derived);
  struct Case {
    std::shared_ptr<Class> cls;
    bool kindOf;
  };
  for (const auto& [cls, kindOf] :
       {Case{derived, true}, Case{base, true}, Case{rootClass(), true}, Case{other, false}}) {
    SCOPED_TRACE(cls->name());
    EXPECT_EQ(isKindOf(*instance, *cls), kindOf);
  }
  // The subclass relation runs one way only: base is not a subclass of derived.
  EXPECT_FALSE(isSubclassOf(*base, *derived));
}

TEST(RuntimeRegistryTest, ConformanceFollowsProtocolInheritanceAndSuperclasses) {
  // Session names Bridge before Bridge is registered; conformance must still reach Bridge and
  // NSObject.
  registerProtocol("RegistryTestSession", {"RegistryTestBridge"});
  registerProtocol("RegistryTestBridge", {"NSObject"});
  registerProtocol("RegistryTestLinkDrop", {"RegistryTestPaging"});
  registerProtocol("RegistryTestPaging", {"RegistryTestSession"});
  // LoopA and LoopB name each other; a conformance check must still end, and must find LoopB.
  registerProtocol("RegistryTestLoopA", {"RegistryTestLoopB"});
  registerProtocol("RegistryTestLoopB", {"RegistryTestLoopA"});
  auto base = registerClass({.name = "RegistryTestProxy", .protocols = {"RegistryTestLinkDrop", "RegistryTestLoopA"}});
  auto derived = registerWidgetClass("RegistryTestProxySubclass", base);
  auto plain = registerWidgetClass("RegistryTestPlain");
  struct Case {
    std::shared_ptr<Class> cls;
    std::string protocol;
    bool conforms;
  };
  // base reaches every protocol along LinkDrop, Paging, Session, Bridge and NSObject. derived
  // inherits base's protocols. plain conforms only to NSObject, through the root class.
  const Case cases[] = {
      {base, "RegistryTestLinkDrop", true},
      {base, "RegistryTestPaging", true},
      {base, "RegistryTestSession", true},
      {base, "RegistryTestBridge", true},
      {base, "NSObject", true},
      {derived, "RegistryTestSession", true},
      {base, "RegistryTestLoopB", true},
      {base, "RegistryTestUnknown", false},
      {plain, "RegistryTestBridge", false},
      {plain, "NSObject", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls->name() + " " + c.protocol);
    EXPECT_EQ(conformsTo(*c.cls, c.protocol), c.conforms);
    // Asking through an instance must give the same answer as asking the class.
    EXPECT_EQ(conformsTo(Widget(c.cls), c.protocol), c.conforms);
  }
}

}  // namespace
}  // namespace platform::runtime
