/*
 * Tests the three JSON documents used by the global hotkey service: the configuration snapshot,
 * the event envelope and the health update. A snapshot read must succeed completely or fail, with
 * exact messages for a wrong count of mode cases and for a chord without keys. A written snapshot
 * reads back equal once its dictation modifiers are put in canonical order. Event tests round-trip
 * every target, phase and release reason, and check that the envelope's direct text writer matches
 * the general JSON writer byte for byte on chosen timestamps and in meaning on random ones. Health
 * tests pin the raw reason numbers and the reader's range checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/foundation/Json.h"
#include "plugin/hotkey/GlobalHotkeyEventEnvelope.h"
#include "plugin/hotkey/GlobalHotkeyHealthUpdate.h"
#include "plugin/hotkey/GlobalHotkeyServiceSnapshot.h"

namespace earlink {
namespace {

using platform::json::Value;
using Kind = HotkeyModifierKind;
using Side = HotkeyModifierSide;

// Upper-case form of the session identifier. uuidString gives back this same form, even when the
// input was lower case.
constexpr char kSession[] = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

Value parse(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// Dereferences without a check, so it relies on kSession parsing.
platform::Uuid session() { return *platform::Uuid::fromString(kSession); }

// ---------------------------------------------------------------------------
// Configuration

TEST(SnapshotJsonTest, ReadsFnOnlyNormalModeWithoutOptionalChords) {
  // Optional chords missing from bindings read as nullopt, and a normal mode carries its
  // escape-cancellation flag.
  auto snapshot = GlobalHotkeyServiceSnapshot::fromJsonText(
      R"({"bindings":{"dictationChord":{"modifiers":[{"kind":"fn","side":"any"}]}},"mode":{"normal":{"escapeCancellationEnabled":false}}})");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->bindings.dictationChord, (HotkeyChord{{{Kind::function, Side::any}}, std::nullopt}));
  EXPECT_FALSE(snapshot->bindings.pasteLastTranscriptChord);
  EXPECT_FALSE(snapshot->bindings.handsFreeChord);
  EXPECT_EQ(snapshot->mode, GlobalHotkeyServiceSnapshot::Mode(GlobalHotkeyServiceSnapshot::Normal{false}));
}

// One snapshot read case. When error is set, the failure message must match it exactly; otherwise
// only success or failure is checked.
struct SnapshotCase {
  const char* name;
  const char* json;
  bool ok;
  const char* error = nullptr;  // when set, the exact description of the failure
};
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class SnapshotReadTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotReadTest, ReadsCompletelyOrNotAtAll) {
  const SnapshotCase& c = GetParam();
  std::string error;
  auto snapshot = GlobalHotkeyServiceSnapshot::fromJsonText(c.json, &error);
  // has_value must match ok, and the reader's error is shown on a mismatch.
  EXPECT_EQ(snapshot.has_value(), c.ok) << error;
  if (c.error) {
    EXPECT_EQ(error, c.error);
  }
}

// Minimal bindings holding only a fn dictation chord. The cases splice them in through adjacent
// string literals, and the macro is undefined after the suite.
#define FN R"({"dictationChord":{"modifiers":["fn"]}})"
// Only recognised mode cases are counted: normal plus an unknown key reads fine, while two known
// cases or none give the key-count error. A null optional chord counts as missing, but a present
// malformed optional chord fails the whole snapshot. The chord reader's no-key message passes
// through unchanged. Session IDs are read case-insensitively and need the hyphenated form, and a
// flag given as a number is refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, SnapshotReadTest,
    ::testing::Values(
        SnapshotCase{"NullChordIsMissing",
                     R"({"bindings":{"dictationChord":{"modifiers":["fn"]},"pasteLastTranscriptChord":null,"handsFreeChord":null},"mode":{"normal":{"escapeCancellationEnabled":true}}})",
                     true},
        SnapshotCase{"UnknownModeKeyIgnored",
                     R"({"bindings":)" FN R"(,"mode":{"normal":{"escapeCancellationEnabled":true},"extra":1}})", true},
        SnapshotCase{"UnknownKeysEverywhereIgnored",
                     R"({"x":1,"bindings":{"dictationChord":{"modifiers":["fn"]},"y":[]},"mode":{"normal":{"escapeCancellationEnabled":true,"z":0}}})",
                     true},
        SnapshotCase{"CapturingLowerCase",
                     R"({"bindings":)" FN R"(,"mode":{"capturing":{"sessionID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}})",
                     true},
        SnapshotCase{"TwoModeCases",
                     R"({"bindings":)" FN R"(,"mode":{"normal":{"escapeCancellationEnabled":true},"capturing":{"sessionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}})",
                     false, "Invalid number of keys found, expected one."},
        SnapshotCase{"NoModeCase", R"({"bindings":)" FN R"(,"mode":{}})", false,
                     "Invalid number of keys found, expected one."},
        SnapshotCase{"NormalWithoutFlag", R"({"bindings":)" FN R"(,"mode":{"normal":{}}})", false},
        SnapshotCase{"CaseValueNotObject", R"({"bindings":)" FN R"(,"mode":{"normal":true}})", false},
        SnapshotCase{"FlagAsNumber", R"({"bindings":)" FN R"(,"mode":{"normal":{"escapeCancellationEnabled":1}}})",
                     false},
        SnapshotCase{"BadSessionID", R"({"bindings":)" FN R"(,"mode":{"capturing":{"sessionID":"not-a-uuid"}}})",
                     false},
        SnapshotCase{"SessionIDWithoutHyphens",
                     R"({"bindings":)" FN R"(,"mode":{"capturing":{"sessionID":"E621E1F8C36C495A93FC0C247A3E6E5F0000"}}})",
                     false},
        SnapshotCase{"MissingMode", R"({"bindings":)" FN R"(})", false},
        SnapshotCase{"MissingDictationChord",
                     R"({"bindings":{"handsFreeChord":{"modifiers":["fn"]}},"mode":{"normal":{"escapeCancellationEnabled":true}}})",
                     false},
        SnapshotCase{"ChordWithoutKeys",
                     R"({"bindings":{"dictationChord":{"modifiers":[]}},"mode":{"normal":{"escapeCancellationEnabled":true}}})",
                     false, "A hotkey needs at least one key."},
        SnapshotCase{"BadOptionalChordFailsAll",
                     R"({"bindings":{"dictationChord":{"modifiers":["fn"]},"handsFreeChord":{}},"mode":{"normal":{"escapeCancellationEnabled":true}}})",
                     false},
        SnapshotCase{"ModeAsString", R"({"bindings":)" FN R"(,"mode":"normal"})", false},
        SnapshotCase{"TopLevelArray", R"([])", false}, SnapshotCase{"NotJson", R"({"bindings":)", false}),
    [](const auto& info) { return std::string(info.param.name); });
#undef FN

// toJson writes dictation modifiers in stored order, command before fn, and writes the session in
// upper case.
TEST(SnapshotJsonTest, WritesAndReadsBackModuloCanonicalOrder) {
  GlobalHotkeyServiceSnapshot snapshot;
  snapshot.bindings.dictationChord = {{{Kind::command, Side::any}, {Kind::function, Side::any}}, std::nullopt};
  snapshot.bindings.handsFreeChord = HotkeyChord{{{Kind::option, Side::right}}, HotkeyKey{49, "space"}};
  snapshot.mode = GlobalHotkeyServiceSnapshot::Capturing{session()};
  EXPECT_EQ(snapshot.toJson(), parse(std::string(R"({"bindings":{"dictationChord":{"modifiers":[{"kind":"command","side":"any"},{"kind":"fn","side":"any"}]},
      "handsFreeChord":{"modifiers":[{"kind":"option","side":"right"}],"key":{"keyCode":49,"label":"space"}}},
      "mode":{"capturing":{"sessionID":")") + kSession + R"("}}})"));
  // The text reader canonicalises modifiers, so the read-back snapshot differs until the same
  // order is applied to the original. After that every field matches, including the capture
  // session.
  auto back = GlobalHotkeyServiceSnapshot::fromJsonText(snapshot.toJsonText());
  ASSERT_TRUE(back);
  EXPECT_NE(*back, snapshot);  // only the modifier order differs
  snapshot.bindings.dictationChord.modifiers = canonicalModifierOrder(snapshot.bindings.dictationChord.modifiers);
  EXPECT_EQ(*back, snapshot);
  // captureSessionID is present in capturing mode and prints upper case.
  EXPECT_EQ(back->captureSessionID()->uuidString(), kSession);
}

TEST(SnapshotJsonTest, LowerAndUpperCaseSessionIDsAreTheSame) {
  // Parsing ignores letter case: the lower-case string equals the upper-case session and prints
  // back in upper case.
  auto lower = platform::Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, session());
  EXPECT_EQ(lower->uuidString(), kSession);
}

// ---------------------------------------------------------------------------
// Events

TEST(EventJsonTest, SwallowedFnPressLeavesOutAbsentOptionals) {
  // The two nullopt fields must be left out of the text, and 0x800100 appears in decimal as
  // 8388864.
  GlobalHotkeyEventEnvelope envelope{{GlobalHotkeyTarget::dictation, GlobalHotkeyPhase::pressed, 63, 0x800100,
                                      1000.25, true, std::nullopt, true, std::nullopt},
                                     4};
  auto text = envelope.encode();
  ASSERT_TRUE(text);
  // Each enum is written as an object with one key naming the case and an empty object as its
  // value.
  EXPECT_EQ(parse(*text), parse(R"({"event":{"target":{"dictation":{}},"phase":{"pressed":{}},"keyCode":63,
      "modifierFlags":8388864,"timestamp":1000.25,"keyIsDown":true,"wasConsumed":true},"tapGeneration":4})"));
  // Encoded text is compact, with no spaces anywhere.
  EXPECT_EQ(text->find(' '), std::string::npos);
  EXPECT_EQ(GlobalHotkeyEventEnvelope::decode(*text), envelope);
}

TEST(EventJsonTest, EveryCaseRoundTrips) {
  // Walks every target and phase up to the last enumerator and every release reason, with r = -1
  // meaning no reason. Session IDs alternate on and off. The maximum flags, a negative key code
  // and a nonzero generation must all survive decode unchanged.
  for (int t = 0; t <= static_cast<int>(GlobalHotkeyTarget::capture); ++t) {
    for (int p = 0; p <= static_cast<int>(GlobalHotkeyPhase::captureUpdate); ++p) {
      for (int r = -1; r <= static_cast<int>(GlobalHotkeyReleaseReason::eventDropped); ++r) {
        GlobalHotkeyEventEnvelope envelope;
        envelope.event.target = static_cast<GlobalHotkeyTarget>(t);
        envelope.event.phase = static_cast<GlobalHotkeyPhase>(p);
        if (r >= 0) envelope.event.releaseReason = static_cast<GlobalHotkeyReleaseReason>(r);
        envelope.event.captureSessionID = (t + p) % 2 ? std::optional<platform::Uuid>(session()) : std::nullopt;
        envelope.event.modifierFlags = std::numeric_limits<std::uint64_t>::max();
        envelope.event.keyCode = -5;
        envelope.tapGeneration = 7;
        auto text = envelope.encode();
        ASSERT_TRUE(text);
        EXPECT_EQ(GlobalHotkeyEventEnvelope::decode(*text), envelope) << *text;
      }
    }
  }
}

TEST(EventJsonTest, ReleaseCarriesItsReasonAndNonFiniteTimesAreNotEncoded) {
  GlobalHotkeyEventEnvelope envelope;
  envelope.event.phase = GlobalHotkeyPhase::released;
  envelope.event.releaseReason = GlobalHotkeyReleaseReason::configurationStopped;
  Value v = parse(*envelope.encode());
  EXPECT_EQ(v["event"]["releaseReason"], parse(R"({"configurationStopped":{}})"));
  // encode gives no text for a NaN or infinite timestamp, since JSON has no form for either.
  envelope.event.timestamp = std::nan("");
  EXPECT_FALSE(envelope.encode());
  envelope.event.timestamp = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(envelope.encode());
}

// The envelope is written straight into text; the general JSON writer over
// the same document is the reference it must match.
std::string referenceText(const GlobalHotkeyEventEnvelope& envelope) {
  // toJson is dereferenced directly, so callers pass only finite timestamps.
  return platform::json::write(*envelope.toJson());
}

TEST(EventJsonTest, DirectWriterMatchesTheGeneralWriterByteForByte) {
  // Timestamps cover signed zero, small fractions, exponents around 1e-5 and 1e16, the smallest
  // subnormal, the largest double, negatives and a repeating fraction.
  const double timestamps[] = {0.0,     -0.0,   1.0,     100.0,  1000.25, 12345.678901234, 0.1,   1e-4,
                               1.5e-4,  1e-5,   1.25e-7, 3e-300, 5e-324,  1e14,            1e15,  123456789012345.0,
                               1e16,    1.5e16, 1.7976931348623157e308, -2.5, -0.001, 86400.000001, 2.0 / 3.0};
  // Starts longer than any output, so encodeInto must replace the buffer's whole contents, not
  // write over a prefix.
  std::string reused = "left over from an earlier event, longer than any document written here...........";
  for (double timestamp : timestamps) {
    for (int variant = 0; variant < 4; ++variant) {
      GlobalHotkeyEventEnvelope envelope;
      // variant stays below 4, so targets 0 to 3 are used. Odd variants are releases with reason 1
      // or 3. Variant 2 pushes flags and generation to their maximum, and variant 3 adds a session
      // and the smallest key code.
      envelope.event.target = static_cast<GlobalHotkeyTarget>(variant % 5);
      envelope.event.phase = variant % 2 ? GlobalHotkeyPhase::released : GlobalHotkeyPhase::pressed;
      envelope.event.keyCode = variant == 3 ? std::numeric_limits<std::int64_t>::min() : 63 + variant;
      envelope.event.modifierFlags = variant == 2 ? std::numeric_limits<std::uint64_t>::max() : 0x800100;
      envelope.event.timestamp = timestamp;
      envelope.event.keyIsDown = variant % 2 == 0;
      if (variant % 2) envelope.event.releaseReason = static_cast<GlobalHotkeyReleaseReason>(variant);
      envelope.event.wasConsumed = variant > 1;
      if (variant == 3) envelope.event.captureSessionID = session();
      envelope.tapGeneration = variant == 2 ? std::numeric_limits<std::uint64_t>::max() : 9;
      ASSERT_TRUE(envelope.encodeInto(reused));
      EXPECT_EQ(reused, referenceText(envelope)) << timestamp;
      // encode must produce the same text as encodeInto.
      EXPECT_EQ(envelope.encode(), reused);
    }
  }
  // A failed encodeInto leaves the buffer empty rather than holding the previous document.
  GlobalHotkeyEventEnvelope endless;
  endless.event.timestamp = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(endless.encodeInto(reused));
  EXPECT_TRUE(reused.empty());
}

TEST(EventJsonTest, DirectWriterMeansWhatTheGeneralWriterMeansForAnyTimestamp) {
  // Both writers give the shortest digits that read back exactly, so the two
  // texts read as the same document whatever the double.
  std::uint64_t bits = 0x9E3779B97F4A7C15ull;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    // Shift-xor steps scramble the bits each round. memcpy then reinterprets them as a double, so
    // draws spread across all exponents and signs.
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double timestamp;
    std::memcpy(&timestamp, &bits, sizeof timestamp);
    // NaN and infinity draws are skipped because encoding them fails.
    if (!std::isfinite(timestamp)) continue;
    GlobalHotkeyEventEnvelope envelope;
    envelope.event.timestamp = timestamp;
    ASSERT_TRUE(envelope.encodeInto(text));
    const std::string reference = referenceText(envelope);
    // The two texts may differ in form, but they must parse to equal values, and decoding must
    // give back the exact double.
    if (text != reference) {
      EXPECT_EQ(parse(text), parse(reference)) << text << " against " << reference;
    }
    EXPECT_EQ(GlobalHotkeyEventEnvelope::decode(text), envelope) << text;
  }
}

// event holds the classified-event object. It is wrapped in an envelope with tapGeneration 1
// before decoding.
struct EventReadCase {
  const char* name;
  const char* event;  // the classified-event object
  bool ok;
  const char* error = nullptr;
};
void PrintTo(const EventReadCase& c, std::ostream* os) { *os << c.name; }

class EventReadTest : public ::testing::TestWithParam<EventReadCase> {};

TEST_P(EventReadTest, ReadsTheHostSide) {
  const EventReadCase& c = GetParam();
  std::string error;
  auto envelope =
      GlobalHotkeyEventEnvelope::decode(std::string(R"({"tapGeneration":1,"event":)") + c.event + "}", &error);
  EXPECT_EQ(envelope.has_value(), c.ok) << error;
  if (c.error) {
    EXPECT_EQ(error, c.error);
  }
}

// Fields shared by every event case after target and phase, spliced in by literal concatenation.
#define REST R"("keyCode":1,"modifierFlags":0,"timestamp":2,"keyIsDown":true,"wasConsumed":false)"
// Each case object needs exactly one recognised key. Two targets fail with the key-count message,
// and an unknown release reason gets the same message because no known case remains. Extra keys
// inside or beside a case are ignored, and null optionals count as absent. A number in place of a
// boolean, a non-object case value, a missing phase or a bad session string each fail.
INSTANTIATE_TEST_SUITE_P(
    Documents, EventReadTest,
    ::testing::Values(
        EventReadCase{"Minimal", R"({"target":{"dictation":{}},"phase":{"pressed":{}},)" REST "}", true},
        EventReadCase{"ExtraKeysInCaseIgnored",
                      R"({"target":{"dictation":{"x":1},"other":2},"phase":{"pressed":{}},)" REST "}", true},
        EventReadCase{"NullOptionals",
                      R"({"target":{"capture":{}},"phase":{"released":{}},"releaseReason":null,"captureSessionID":null,)" REST
                      "}",
                      true},
        EventReadCase{"TwoTargets", R"({"target":{"dictation":{},"capture":{}},"phase":{"pressed":{}},)" REST "}",
                      false, "Invalid number of keys found, expected one."},
        EventReadCase{"CaseValueNotObject", R"({"target":{"dictation":true},"phase":{"pressed":{}},)" REST "}",
                      false},
        EventReadCase{"UnknownReason",
                      R"({"target":{"dictation":{}},"phase":{"released":{}},"releaseReason":{"bored":{}},)" REST "}",
                      false, "Invalid number of keys found, expected one."},
        EventReadCase{"MissingPhase", R"({"target":{"dictation":{}},)" REST "}", false},
        EventReadCase{"BooleanAsNumber",
                      R"({"target":{"dictation":{}},"phase":{"pressed":{}},"keyCode":1,"modifierFlags":0,"timestamp":2,"keyIsDown":1,"wasConsumed":false})",
                      false},
        EventReadCase{"BadSession",
                      R"({"target":{"capture":{}},"phase":{"captureUpdate":{}},"captureSessionID":"x",)" REST "}",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });
#undef REST

// ---------------------------------------------------------------------------
// Health

TEST(HealthJsonTest, WritesTheRawValueOfEveryReason) {
  // Reasons 1 through 17 each write their raw number in reason and round-trip. detail is non-empty
  // only for reason 2, to show a non-empty string survives.
  for (int raw = 1; raw <= 17; ++raw) {
    GlobalHotkeyHealthUpdate update{static_cast<GlobalHotkeyHealthReason>(raw), 3, 1001.5, raw == 2 ? "hid" : ""};
    auto text = update.encode();
    ASSERT_TRUE(text);
    Value v = parse(*text);
    EXPECT_EQ(v["reason"], raw);
    EXPECT_EQ(GlobalHotkeyHealthUpdate::decode(*text), update);
  }
  // Pins these raw values so a renumbered enum breaks the test.
  EXPECT_EQ(static_cast<int>(GlobalHotkeyHealthReason::stopped), 13);
  EXPECT_EQ(static_cast<int>(GlobalHotkeyHealthReason::configurationRejected), 14);
  EXPECT_EQ(static_cast<int>(GlobalHotkeyHealthReason::captureUnavailable), 17);
  GlobalHotkeyHealthUpdate session{GlobalHotkeyHealthReason::recreated, 2, 5, "session"};
  // Both sides are compared after parsing, so the numeric form written for timestamp 5 does not
  // matter.
  EXPECT_EQ(parse(*session.encode()), parse(R"({"reason":5,"tapGeneration":2,"timestamp":5,"detail":"session"})"));
}

// 17.0 counts as the whole number 17, and an extra key is ignored. 0 and 18 fall outside the
// reasons. Booleans and strings are not accepted as numbers. tapGeneration and detail are
// required, and a negative generation is refused.
TEST(HealthJsonTest, ReaderRefusesOutOfRangeAndMissingKeys) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"reason":1,"tapGeneration":0,"timestamp":0,"detail":""})", true},
      {R"({"reason":17.0,"tapGeneration":0,"timestamp":0,"detail":"","x":1})", true},
      {R"({"reason":0,"tapGeneration":0,"timestamp":0,"detail":""})", false},
      {R"({"reason":18,"tapGeneration":0,"timestamp":0,"detail":""})", false},
      {R"({"reason":true,"tapGeneration":0,"timestamp":0,"detail":""})", false},
      {R"({"reason":"1","tapGeneration":0,"timestamp":0,"detail":""})", false},
      {R"({"reason":1,"timestamp":0,"detail":""})", false},
      {R"({"reason":1,"tapGeneration":0,"timestamp":0})", false},
      {R"({"reason":1,"tapGeneration":-1,"timestamp":0,"detail":""})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobalHotkeyHealthUpdate::decode(c.json).has_value(), c.ok) << c.json;
  // As with events, a NaN timestamp makes encode return nothing.
  GlobalHotkeyHealthUpdate bad{GlobalHotkeyHealthReason::stopped, 0, std::nan(""), ""};
  EXPECT_FALSE(bad.encode());
}

}  // namespace
}  // namespace earlink
