// The long table's number text: the shortest text that reads back to the same
// double, exactly as std::to_chars writes it, with whole numbers written from
// their digits.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "table/table.h"

namespace {
std::string shortest(double value) {
  char text[maxShortestLength + 1];
  return std::string(text, writeShortest(text, value));
}

std::string reference(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(WriteShortest, IsWhatToCharsWrites) {
  // Whole numbers of every length, with and without trailing zeros, where
  // fixed and scientific notation change places.
  for (double power = 1; power < 1e17; power *= 10) {
    for (const double factor : {1.0, 2.0, 9.0, 10.0, 12.0, 120.0, 1234.0, 99999.0}) {
      for (const double sign : {1.0, -1.0}) {
        const double value = sign * power * factor;
        EXPECT_EQ(reference(value), shortest(value)) << value;
        EXPECT_EQ(reference(value + sign), shortest(value + sign)) << value;
      }
    }
  }
  std::mt19937_64 random(5);
  // Fractions, residuals and corrected areas: every decimal exponent where
  // fixed and scientific notation compete.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 600000; ++i) {
    double value = 0;
    const std::uint64_t bits = random();
    switch (i % 6) {
      case 0: std::memcpy(&value, &bits, sizeof value); break;
      case 1: value = static_cast<double>(bits % 100000000); break;
      case 2: value = static_cast<double>(bits % 1000) * 1000.0; break;
      case 3: value = unit(random); break;
      case 4: value = (unit(random) - 0.5) * std::pow(10.0, static_cast<int>(bits % 44) - 22); break;
      default: value = std::ldexp(static_cast<double>(bits % 1000000), -static_cast<int>(bits % 30)); break;
    }
    if (std::isnan(value) || std::isinf(value)) continue;
    ASSERT_EQ(reference(value), shortest(value)) << value;
  }
  EXPECT_EQ("0", shortest(0.0));
  EXPECT_EQ("-0", shortest(-0.0));
  EXPECT_EQ("inf", shortest(std::numeric_limits<double>::infinity()));
  EXPECT_EQ("-inf", shortest(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ("nan", shortest(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("-nan", shortest(-std::numeric_limits<double>::quiet_NaN()));
}
}  // namespace
