/*
 * Tests message sending through the runtime. It covers lookup along superclasses, replacing,
 * setting and adding methods, and calling a former implementation from its replacement. It also
 * checks that sends whose types do not match are refused and that unknown selectors are forwarded.
 * A send answers an empty optional, or false for void, when nothing with a matching signature
 * handles it. Delegate records calls so a test can tell whether a block ran. Tests that change
 * their classes register them under freshName names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/runtime/Runtime.h"

namespace platform::runtime {
namespace {

// A delegate as the host makes one: its behaviour lives in its class.
class Delegate : public Object {
 public:
  using Object::Object;
  // Blocks append here, so the tests can see which implementation ran and with what arguments.
  std::vector<std::string> calls;
};

class Window : public Object {
 public:
  using Object::Object;
};

std::shared_ptr<Class> windowClass() {
  // The function-local static registers the class once per process, and each caller gets that same
  // class back.
  static const auto cls = registerClass({.name = "MessagingTestWindow"});
  return cls;
}

// Classes live in the process-wide registry for good; a test that changes
// its classes names them afresh each run, so that a repeated run starts clean.
std::string freshName(const std::string& base) {
  static std::atomic<int> runs{0};
  // Each call increments the counter, so successive names differ, e.g. "Base1", then "Base2".
  return base + std::to_string(++runs);
}

Imp answer(std::string text) {
  // Captures text by value, so the block keeps its own copy after the argument is gone.
  return implementationWithBlock([text](Object&) { return text; });
}

// Base answers "who" and "base"; Derived overrides "who" and adds "derived".
struct Hierarchy {
  std::shared_ptr<Class> base;
  std::shared_ptr<Class> derived;
};

const Hierarchy& hierarchy() {
  // A lambda builds both classes once; derived needs base to exist first as its superclass.
  static const Hierarchy h = [] {
    Hierarchy made;
    made.base = registerClass({.name = "MessagingTestBase",
                               .methods = {{"who", answer("base"), "@16@0:8"}, {"base", answer("base only"), ""}}});
    made.derived =
        registerClass({.name = "MessagingTestDerived",
                       .superclass = made.base,
                       .methods = {{"who", answer("derived"), "@16@0:8"}, {"derived", answer("derived only"), ""}}});
    return made;
  }();
  return h;
}

TEST(RuntimeMessagingTest, LookupSearchesSuperclassesAndOverridesWin) {
  const auto& h = hierarchy();
  struct Case {
    std::shared_ptr<Class> cls;
    std::string selector;
    std::optional<std::string> answer;
  };
  // A nullopt answer means neither the class nor its superclasses have the selector. In that case
  // send, respondsToSelector and getInstanceMethod must all report absence.
  const Case cases[] = {
      {h.base, "who", "base"},
      {h.base, "base", "base only"},
      {h.base, "derived", std::nullopt},
      {h.derived, "who", "derived"},
      {h.derived, "base", "base only"},
      {h.derived, "derived", "derived only"},
      {h.derived, "unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls->name() + " " + c.selector);
    auto object = std::make_shared<Delegate>(c.cls);
    EXPECT_EQ(send<std::string>(object, c.selector), c.answer);
    EXPECT_EQ(respondsToSelector(*object, c.selector), c.answer.has_value());
    EXPECT_EQ(getInstanceMethod(*c.cls, c.selector) != nullptr, c.answer.has_value());
  }
  EXPECT_EQ(getInstanceMethod(*h.derived, "who")->typeEncoding(), "@16@0:8");
  // Type encodings are kept exactly as registered, including the empty string.
  EXPECT_EQ(getInstanceMethod(*h.derived, "base")->typeEncoding(), "");
  // An inherited lookup yields the very Method the base class holds.
  EXPECT_EQ(getInstanceMethod(*h.derived, "base"), getInstanceMethod(*h.base, "base"));
}

TEST(RuntimeMessagingTest, ReplacedMethodReachesInstancesMadeBeforeTheReplacement) {
  auto cls = registerClass(
      {.name = freshName("MessagingTestWindowDelegate"),
       .methods = {
           {"windowShouldClose:", implementationWithBlock([](Object&, const Id&) { return true; }), "c24@0:8@16"}}});
  auto subclass = registerClass({.name = freshName("MessagingTestWindowDelegateSubclass"), .superclass = cls});
  auto delegate = std::make_shared<Delegate>(cls);
  auto inheriting = std::make_shared<Delegate>(subclass);
  auto window = std::make_shared<Window>(windowClass());
  ASSERT_EQ(send<bool>(delegate, "windowShouldClose:", window), true);

  auto method = getInstanceMethod(*cls, "windowShouldClose:");
  ASSERT_NE(method, nullptr);
  // replaceMethod answers the implementation it displaced; cls has its own method, so that is not
  // null.
  Imp former = replaceMethod(
      *cls, "windowShouldClose:", implementationWithBlock([](Delegate& self, const std::shared_ptr<Window>& sender) {
        self.calls.push_back(className(*sender));
        return false;
      }),
      method->typeEncoding());
  EXPECT_NE(former, nullptr);

  EXPECT_EQ(send<bool>(delegate, "windowShouldClose:", window), false);
  // The subclass has no method of its own, so it picks up the replacement through lookup.
  EXPECT_EQ(send<bool>(inheriting, "windowShouldClose:", window), false);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"MessagingTestWindow"});
  EXPECT_EQ(inheriting->calls, std::vector<std::string>{"MessagingTestWindow"});
  // Replacement changes the existing Method in place: the pointer and the type encoding stay the
  // same.
  EXPECT_EQ(getInstanceMethod(*cls, "windowShouldClose:"), method);
  EXPECT_EQ(method->typeEncoding(), "c24@0:8@16");
}

TEST(RuntimeMessagingTest, ReplacementWrapsTheFormerImplementation) {
  auto cls = registerClass({.name = freshName("MessagingTestAppDelegate"),
                            .methods = {{"applicationShouldHandleReopen:hasVisibleWindows:",
                                         implementationWithBlock([](Delegate& self, const Id&, bool hasVisibleWindows) {
                                           self.calls.push_back(hasVisibleWindows ? "host reopen visible"
                                                                                  : "host reopen hidden");
                                           return true;
                                         }),
                                         "c28@0:8@16c24"}}});
  auto app = std::make_shared<Delegate>(cls);
  bool homeWindowHidden = true;

  auto method = getInstanceMethod(*cls, "applicationShouldHandleReopen:hasVisibleWindows:");
  ASSERT_NE(method, nullptr);
  // Taken before the replacement, so the new block can still reach the host's implementation.
  Imp former = methodGetImplementation(*method);
  Imp previous = replaceMethod(
      *cls, "applicationShouldHandleReopen:hasVisibleWindows:",
      implementationWithBlock([former, &homeWindowHidden](Delegate& self, const Id& sender, bool hasVisible) {
        if (homeWindowHidden) {
          self.calls.push_back("show home window");
          return false;
        }
        // callImplementation answers empty when the call does not match, and the wrapper turns
        // that into false.
        return callImplementation<bool>(former, self, sender, hasVisible).value_or(false);
      }),
      method->typeEncoding());
  EXPECT_EQ(previous, former);

  Id sender = std::make_shared<Object>(rootClass());
  // With the home window hidden, the wrapper records "show home window" and answers false without
  // calling the former block. After the flag flips, the former block records "host reopen visible"
  // and answers true.
  EXPECT_EQ(send<bool>(app, "applicationShouldHandleReopen:hasVisibleWindows:", sender, false), false);
  homeWindowHidden = false;
  EXPECT_EQ(send<bool>(app, "applicationShouldHandleReopen:hasVisibleWindows:", sender, true), true);
  EXPECT_EQ(app->calls, (std::vector<std::string>{"show home window", "host reopen visible"}));
}

TEST(RuntimeMessagingTest, ReplacingAnInheritedMethodOverridesItOnThatClassOnly) {
  auto base = registerClass({.name = freshName("MessagingTestReplaceBase"), .methods = {{"who", answer("base"), "@16@0:8"}}});
  auto derived = registerClass({.name = freshName("MessagingTestReplaceDerived"), .superclass = base});
  Imp inherited = methodGetImplementation(*getInstanceMethod(*derived, "who"));

  // derived only inherits who, so replaceMethod adds a method of its own there and answers null;
  // base keeps "base".
  EXPECT_EQ(replaceMethod(*derived, "who", answer("derived"), "@16@0:8"), nullptr);
  EXPECT_EQ(send<std::string>(std::make_shared<Delegate>(derived), "who"), "derived");
  EXPECT_EQ(send<std::string>(std::make_shared<Delegate>(base), "who"), "base");
  // The inherited Imp, read before the replacement, still runs base's block.
  EXPECT_EQ(callImplementation<std::string>(inherited, *std::make_shared<Delegate>(derived)), "base");
}

TEST(RuntimeMessagingTest, AddMethodOnlyAddsWhatTheClassItselfLacks) {
  auto base = registerClass({.name = freshName("MessagingTestAddBase"), .methods = {{"who", answer("base"), ""}}});
  auto derived = registerClass({.name = freshName("MessagingTestAddDerived"), .superclass = base});
  auto object = std::make_shared<Delegate>(derived);

  // addMethod refuses a selector the class itself already has, and it refuses a null
  // implementation. A selector that is only inherited does not block it.
  EXPECT_FALSE(addMethod(*base, "who", answer("again"), ""));
  EXPECT_FALSE(addMethod(*derived, "fresh", nullptr, ""));
  EXPECT_TRUE(addMethod(*derived, "who", answer("derived"), ""));
  EXPECT_TRUE(addMethod(*derived, "fresh", answer("fresh"), "v16@0:8"));
  EXPECT_EQ(send<std::string>(object, "who"), "derived");
  EXPECT_EQ(send<std::string>(object, "fresh"), "fresh");
  EXPECT_EQ(getInstanceMethod(*derived, "fresh")->typeEncoding(), "v16@0:8");
}

TEST(RuntimeMessagingTest, MethodSetImplementationAnswersTheFormerOneAndRefusesNull) {
  auto cls = registerClass({.name = freshName("MessagingTestSetImp"), .methods = {{"who", answer("first"), ""}}});
  auto object = std::make_shared<Delegate>(cls);
  auto method = getInstanceMethod(*cls, "who");
  Imp first = methodGetImplementation(*method);
  Imp second = answer("second");

  EXPECT_EQ(methodSetImplementation(*method, second), first);
  // A null implementation is refused: both calls answer null and leave the method on "second".
  EXPECT_EQ(methodSetImplementation(*method, nullptr), nullptr);
  EXPECT_EQ(replaceMethod(*cls, "who", nullptr, ""), nullptr);
  EXPECT_EQ(methodGetImplementation(*method), second);
  EXPECT_EQ(send<std::string>(object, "who"), "second");
}

// A plain function works as an implementation; its Object& parameter stands for the receiver.
int countOf(Object&) { return 7; }

// The receiver side of every case: one method per selector with a known
// signature.
std::shared_ptr<Class> typedClass() {
  // Each block fixes the signature a send must match: receiver type, argument types and result
  // type.
  static const auto cls = registerClass(
      {.name = "MessagingTestTyped",
       .methods = {
           {"count", implementationWithBlock(&countOf), ""},
           {"setTitle:",
            implementationWithBlock([](Delegate& self, const std::string& title) { self.calls.push_back(title); }), ""},
           {"windowWillClose:", implementationWithBlock([](Delegate& self, std::shared_ptr<Window> w) {
              // An empty window pointer reaches the block as such instead of being refused.
              self.calls.push_back(w ? "window" : "nil window");
            }),
            ""},
           {"describe:", implementationWithBlock([](Object&, const char* text) { return std::string(text); }), ""}}});
  return cls;
}

TEST(RuntimeMessagingTest, SendsOfTheImplementationsSignatureAreAnswered) {
  auto object = std::make_shared<Delegate>(typedClass());
  auto window = std::make_shared<Window>(windowClass());
  Id windowAsId = window;
  EXPECT_EQ(send<int>(object, "count"), 7);
  EXPECT_TRUE(send<void>(object, "setTitle:", std::string("Home")));
  // A string literal is accepted for a const std::string& parameter.
  EXPECT_TRUE(send<void>(object, "setTitle:", "literal"));
  EXPECT_TRUE(send<void>(object, "windowWillClose:", window));
  // An Id that holds a Window passes the check for shared_ptr<Window>, as does an empty Id below.
  EXPECT_TRUE(send<void>(object, "windowWillClose:", windowAsId));
  EXPECT_TRUE(send<void>(object, "windowWillClose:", Id()));
  EXPECT_EQ(send<std::string>(object, "describe:", std::string("text")), "text");
  EXPECT_EQ(send<std::string>(object, "describe:", static_cast<const char*>(nullptr)), "");
  // Only the void selectors record anything; count and describe: add nothing.
  EXPECT_EQ(object->calls, (std::vector<std::string>{"Home", "literal", "window", "window", "nil window"}));
}

TEST(RuntimeMessagingTest, SendsOfAnotherSignatureAreRefusedWithoutCalling) {
  auto object = std::make_shared<Delegate>(typedClass());
  auto notAWindow = std::make_shared<Delegate>(rootClass());
  auto plainReceiver = std::make_shared<Object>(typedClass());
  struct Case {
    const char* what;
    std::function<bool()> sent;
  };
  // Each case differs from typedClass in result type, arity, argument or receiver class, selector,
  // or implementation. Each must fail before any block runs.
  const Case cases[] = {
      {"wrong result type", [&] { return send<long>(object, "count").has_value(); }},
      {"result expected from a void method",
       [&] { return send<bool>(object, "setTitle:", std::string("x")).has_value(); }},
      {"no result expected from a method with one", [&] { return send<void>(object, "count"); }},
      {"wrong argument type", [&] { return send<void>(object, "setTitle:", 42); }},
      {"missing argument", [&] { return send<void>(object, "setTitle:"); }},
      {"extra argument", [&] { return send<int>(object, "count", 1).has_value(); }},
      {"object argument of another class", [&] { return send<void>(object, "windowWillClose:", notAWindow); }},
      {"receiver of another class than the block takes", [&] { return send<void>(plainReceiver, "setTitle:", "x"); }},
      {"nil receiver", [&] { return send<int>(std::shared_ptr<Delegate>(), "count").has_value(); }},
      {"unknown selector", [&] { return send<int>(object, "countOfThings").has_value(); }},
      {"null implementation", [&] { return callImplementation<int>(nullptr, *object).has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.sent());
  }
  // An empty log proves that no refused send reached a block.
  EXPECT_TRUE(object->calls.empty());
}

// A per-operation delegate: answers one callback itself and forwards the rest
// to a target it holds weakly.
class ForwardingDelegate : public Object {
 public:
  // target_ is weak, so the delegate never keeps its target alive.
  ForwardingDelegate(std::shared_ptr<Class> cls, Id target) : Object(std::move(cls)), target_(target) {}

  bool respondsToSelector(std::string_view selector) const override {
    // Methods of the delegate's own class come first; only after them is the live target asked.
    if (Object::respondsToSelector(selector)) return true;
    auto target = target_.lock();
    return target && runtime::respondsToSelector(*target, selector);
  }

  Id forwardingTargetForSelector(std::string_view selector) const override {
    auto target = target_.lock();
    // Forwards only to a target that answers the selector; otherwise the base decides.
    if (target && runtime::respondsToSelector(*target, selector)) return target;
    return Object::forwardingTargetForSelector(selector);
  }

 private:
  std::weak_ptr<Object> target_;
};

TEST(RuntimeMessagingTest, UnknownSelectorsAreForwardedToALiveTarget) {
  auto delegateClass =
      registerClass({.name = freshName("MessagingTestOpenDelegate"), .methods = {{"openComplete:", answer("delegate"), ""}}});
  auto bridgeClass = registerClass(
      {.name = freshName("MessagingTestBridge"),
       .methods = {{"openComplete:", answer("bridge open"), ""}, {"channelClosed:", answer("bridge closed"), ""}}});
  auto bridge = std::make_shared<Delegate>(bridgeClass);
  auto delegate = std::make_shared<ForwardingDelegate>(delegateClass, bridge);

  // The delegate's own openComplete: wins over the bridge's method of the same name.
  EXPECT_EQ(send<std::string>(delegate, "openComplete:"), "delegate");
  EXPECT_EQ(send<std::string>(delegate, "channelClosed:"), "bridge closed");
  EXPECT_TRUE(respondsToSelector(*delegate, "channelClosed:"));
  EXPECT_FALSE(respondsToSelector(*delegate, "dataArrived:"));
  EXPECT_FALSE(send<std::string>(delegate, "dataArrived:").has_value());
  // instancesRespondToSelector looks at the class alone, so forwarding does not count there.
  EXPECT_FALSE(instancesRespondToSelector(*delegateClass, "channelClosed:"));

  // Once the bridge is gone the weak lock fails, forwarding stops, and only the delegate's own
  // methods still answer.
  bridge.reset();
  EXPECT_FALSE(respondsToSelector(*delegate, "channelClosed:"));
  EXPECT_FALSE(send<std::string>(delegate, "channelClosed:").has_value());
  EXPECT_EQ(send<std::string>(delegate, "openComplete:"), "delegate");
}

class LoopingForwarder : public Object {
 public:
  using Object::Object;
  Id next;
  // Forwards every selector to next with no check, which is how the loops below form.
  Id forwardingTargetForSelector(std::string_view) const override { return next; }
};

TEST(RuntimeMessagingTest, AForwardingLoopAnswersNothing) {
  auto cls = registerClass({.name = freshName("MessagingTestLoop")});
  auto a = std::make_shared<LoopingForwarder>(cls);
  auto b = std::make_shared<LoopingForwarder>(cls);
  a->next = b;
  b->next = a;
  // a and b forward to each other; the send must stop and fail rather than recurse forever.
  EXPECT_FALSE(send<void>(a, "anything"));
  auto self = std::make_shared<LoopingForwarder>(cls);
  self->next = self;
  EXPECT_FALSE(send<void>(self, "anything"));
  // Breaks the shared_ptr cycles so that these objects are freed when the test ends.
  a->next.reset();
  self->next.reset();
}

}  // namespace
}  // namespace platform::runtime
