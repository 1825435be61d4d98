// The six-digit general number format of both result files.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/differential.h"

namespace {
struct FormatCase {
  double value;
  const char* text;
};
// Trailing zeros are dropped, and the choice between plain and exponent form follows the value
// after rounding: 999999.5 becomes 1000000 at six digits and is therefore written 1e+06, while
// 99.99999 becomes 100. Small values change to the exponent form below 0.0001. The signs of zero
// and NaN are kept.
const FormatCase formatCases[] = {
    {232, "232"},
    {1000, "1000"},
    {0, "0"},
    {-0.0, "-0"},
    {1234.5678, "1234.57"},
    {0.000123456, "0.000123456"},
    {0.0000123456, "1.23456e-05"},
    {0.00001, "1e-05"},
    {1234567, "1.23457e+06"},
    {99.99999, "100"},
    {100000, "100000"},
    {1000000, "1e+06"},
    {999999.5, "1e+06"},
    {123.457, "123.457"},
    {-12.345678, "-12.3457"},
    {1e300, "1e+300"},
    {4.9406564584124654e-324, "4.94066e-324"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
};

TEST(FormatNumber, WritesSixSignificantDigitsInGeneralNotation) {
  for (const FormatCase& c : formatCases) EXPECT_EQ(c.text, formatNumber(c.value)) << c.text;
}
}  // namespace

namespace {
TEST(FormatNumberDifferential, AgreesWithPrintfOnAMillionGeneratedNumbers) {
  // The fixed seed gives the same numbers in every run, so the index in the message is enough to
  // find a failing one again. The assertion ends the test at the first difference.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 1000000; ++i) {
    const double value = generateNumber(random);
    const std::string differs = compareNumberFormat(value);
    ASSERT_EQ("", differs) << "number " << i;
  }
}
}  // namespace
