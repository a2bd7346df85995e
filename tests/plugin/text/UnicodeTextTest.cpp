/*
 * Tests UnicodeText helpers that measure and cut UTF-16 strings by whole characters (grapheme
 * clusters) rather than code units. prefixLength returns a code-unit length that meets both a
 * character limit and a unit limit. dropLeadingCharactersToFit removes whole characters from the
 * front until the text fits. hasMoreCharactersThan counts characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/text/UnicodeText.h"

namespace earlink {
namespace {

struct PrefixCase {
  const char* name;
  std::u16string text;
  std::size_t maxCharacters;
  std::size_t maxUnits;
  std::size_t expected;
};

class PrefixLengthTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixLengthTest, EndsBetweenCharactersWithinBothLimits) {
  const PrefixCase& c = GetParam();
  EXPECT_EQ(UnicodeText::prefixLength(c.text, c.maxCharacters, c.maxUnits), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixLengthTest,
    ::testing::Values(PrefixCase{"Empty", u"", 5, 5, 0},
                      PrefixCase{"FitsWhole", u"abc", 5, 5, 3},
                      PrefixCase{"CharacterLimit", u"abcdef", 4, 10, 4},
                      PrefixCase{"UnitLimitBetweenPairs", u"\U0001F600\U0001F600\U0001F600", 5, 5, 4},
                      PrefixCase{"CharacterLimitCountsPairsOnce", u"\U0001F600\U0001F600\U0001F600", 2, 10, 4},
                      PrefixCase{"FlagIsOneCharacter", u"\U0001F1E9\U0001F1EAx", 1, 10, 4},
                      PrefixCase{"CombiningMarkStaysWithItsLetter", u"ae\u0301", 5, 2, 1},
                      // No character fits: cut at the last whole code point.
                      PrefixCase{"HugeClusterCutAtACodePoint", u"a\u0301\u0301\u0301", 5, 3, 3},
                      PrefixCase{"HugeClusterNeverSplitsAPair", u"\U0001F600\u0301\U0001F600", 5, 1, 0},
                      PrefixCase{"ZeroLimits", u"abc", 0, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct DropCase {
  const char* name;
  std::u16string text;
  std::size_t maxUnits;
  std::u16string expected;
};

class DropLeadingTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropLeadingTest, DropsWholeCharactersFromTheStart) {
  const DropCase& c = GetParam();
  EXPECT_EQ(UnicodeText::dropLeadingCharactersToFit(c.text, c.maxUnits), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropLeadingTest,
                         ::testing::Values(DropCase{"Fits", u"abc", 3, u"abc"},
                                           DropCase{"OneUnitTooMany", u"abcd", 3, u"bcd"},
                                           DropCase{"WholePair", u"\U0001F600bc", 3, u"bc"},
                                           DropCase{"WholeCarriageReturnLineFeed", u"\r\nbc", 3, u"bc"},
                                           DropCase{"OneHugeCluster", u"a\u0301\u0301", 2, u""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeTextCountTest, MoreCharactersThan) {
  EXPECT_FALSE(UnicodeText::hasMoreCharactersThan(u"abc", 3));
  EXPECT_TRUE(UnicodeText::hasMoreCharactersThan(u"abcd", 3));
  EXPECT_FALSE(UnicodeText::hasMoreCharactersThan(u"\U0001F600\U0001F600\U0001F600", 3));
  // Each e with a combining acute is one character, so this is 3 characters over 6 units.
  EXPECT_FALSE(UnicodeText::hasMoreCharactersThan(u"e\u0301e\u0301e\u0301", 3));
  EXPECT_TRUE(UnicodeText::hasMoreCharactersThan(u"e\u0301e\u0301e\u0301e", 3));
}

}  // namespace
}  // namespace earlink
