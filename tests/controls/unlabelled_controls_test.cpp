// The sample patterns of --unlabelled and the largest deviation from a pattern.
#include <gtest/gtest.h>

#include "controls/controls.h"

namespace {
// Checks two separate helpers on literal input: wildcard matching of sample names with the
// splitting of a pattern list, and the search for the widest gap between a measured series and a
// pattern. The two tests share no state.
TEST(MatchesSamplePattern, StarsMatchAnyRunOfCharacters) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"unlab_1", "unlab_1", true}, {"unlab_1", "unlab_10", false}, {"unlab*", "unlab_10", true},
      {"unlab*", "unla", false},    {"*_1", "glc_1", true},         {"*_1", "glc_12", false},
      {"a*b*c", "aXbYbZc", true},   {"a*b*c", "aXcYb", false},      {"*", "", true},
      {"**", "x", true},            {"Unlab*", "unlab_1", false},   {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, matchesSamplePattern(c.pattern, c.name)) << c.pattern << " " << c.name;
  }
  // Leading, doubled and trailing commas yield no empty items, and a star stays in its item for
  // the matcher.
  EXPECT_EQ((std::vector<std::string>{"unlab_1", "blank*"}), splitSamplePatterns(",unlab_1,,blank*,"));
}

TEST(FindLargestDeviation, ComparesFractionsInPercentagePoints) {
  const double measured[] = {60.0, 30.0, 10.0};
  const double pattern[] = {0.7, 0.2, 0.1};  // each divided by its own sum
  const PatternDeviation deviation = findLargestDeviation(measured, pattern, 3);
  ASSERT_TRUE(deviation.computed);
  EXPECT_EQ(0, deviation.isotopologue);  // the first of two equal ones
  EXPECT_DOUBLE_EQ(60.0, deviation.measuredPercent);
  EXPECT_DOUBLE_EQ(70.0, deviation.expectedPercent);
  EXPECT_NEAR(10.0, deviation.points, 1e-12);
  // A series that sums to zero has no fractions to compare, so the result must be marked as not
  // computed.
  const double empty[] = {0.0, 0.0, 0.0};
  EXPECT_FALSE(findLargestDeviation(empty, pattern, 3).computed);
}
}  // namespace
