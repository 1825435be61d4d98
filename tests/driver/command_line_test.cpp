// The -igz conversion and the two forms of the command line.
#include "driver/driver.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace {
struct IgzCase {
  const char* text;
  int value;
};
const IgzCase igzCases[] = {
    {"3", 3},          {"  \t7", 7},         {"+12", 12},           {"-4", -4},
    {"12abc", 12},     {"abc", 0},           {"", 0},               {"-", 0},
    {"- 5", 0},        {"0x10", 0},          {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
    {"99999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
    {"-99999999999999999999999", INT_MIN},   {"000000000000000000042", 42}, {"\n\v\f\r 9", 9},
};

TEST(ParseIgzValue, ConvertsLikeAtoiButSaturates) {
  for (const IgzCase& c : igzCases) EXPECT_EQ(c.value, parseIgzValue(c.text)) << '"' << c.text << '"';
}

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "mervanto");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(ParseCommandLine, AcceptsThreeOrFiveArguments) {
  const CommandLine three = parse({"in", "raw", "atom"});
  ASSERT_TRUE(three.valid);
  EXPECT_EQ("in", three.inputFile);
  EXPECT_EQ("raw", three.rawDataFile);
  EXPECT_EQ("atom", three.atomPercentFile);
  EXPECT_EQ(0, three.igz);

  const CommandLine five = parse({"-igz", "2", "in", "raw", "atom"});
  ASSERT_TRUE(five.valid);
  EXPECT_EQ(2, five.igz);
  EXPECT_EQ("in", five.inputFile);
  EXPECT_EQ("atom", five.atomPercentFile);

  // With three arguments "-igz" is just the input file's name.
  EXPECT_EQ("-igz", parse({"-igz", "raw", "atom"}).inputFile);
}

TEST(ParseCommandLine, RefusesEveryOtherForm) {
  EXPECT_FALSE(parse({}).valid);
  EXPECT_FALSE(parse({"in", "raw"}).valid);
  EXPECT_FALSE(parse({"-igz", "2", "in", "raw"}).valid);
  EXPECT_FALSE(parse({"-igz", "2", "in", "raw", "atom", "x"}).valid);
  EXPECT_FALSE(parse({"-IGZ", "2", "in", "raw", "atom"}).valid);
  EXPECT_FALSE(parse({"--igz", "2", "in", "raw", "atom"}).valid);
}
}  // namespace
