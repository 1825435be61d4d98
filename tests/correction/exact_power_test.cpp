// exactPower against the exactly rounded value of base^exponent, computed
// with exact integer arithmetic: base = M * 2^E, so base^e = M^e * 2^(E*e).
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"

namespace {
// Unsigned big integer, 32-bit limbs, least significant first.
using BigInt = std::vector<std::uint32_t>;

// Long multiplication, limb by limb; high zero limbs are trimmed at the end but one limb is kept,
// so back() is valid and non-zero for a non-zero product.
BigInt multiply(const BigInt& a, const BigInt& b) {
  BigInt product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const std::uint64_t t = static_cast<std::uint64_t>(a[i]) * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows have not reached this limb yet, so the carry is stored rather than added.
    product[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  while (product.size() > 1 && product.back() == 0) product.pop_back();
  return product;
}

// Needs a trimmed number, since only the top limb is searched: limbs {0, 1} give 32 + 1 = 33.
int bitLength(const BigInt& a) {
  int bits = static_cast<int>(a.size() - 1) * 32;
  for (std::uint32_t top = a.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

// A negative index reads as 0; an index from above must stay within the limbs, so callers pass
// less than bitLength.
bool bit(const BigInt& a, int i) { return i >= 0 && ((a[i / 32] >> (i % 32)) & 1u) != 0; }

bool anyBitBelow(const BigInt& a, int i) {
  for (int b = 0; b < i; ++b) {
    if (bit(a, b)) return true;
  }
  return false;
}

// The double nearest to base^exponent (ties to even), base finite and > 0.
double exactlyRoundedPower(double base, int exponent) {
  int e2 = 0;
  const double mantissa = std::frexp(base, &e2);
  // frexp gives a mantissa in [0.5, 1), so 53 places make it a whole number from 2^52 up, with no
  // bit lost.
  const std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  const long long scale = static_cast<long long>(e2 - 53) * exponent;  // value = m^e * 2^scale
  BigInt power{1};
  const BigInt factor{static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
  for (int i = 0; i < exponent; ++i) power = multiply(power, factor);
  const int length = bitLength(power);
  // Keep 53 bits, or fewer where the result is subnormal (lowest bit 2^-1074).
  long long drop = length - 53;
  // The last kept bit may not lie below 2^-1074. For (3 * 2^-215)^5 the power is 243 * 2^255 and
  // scale -1330, so drop grows from 210 to 256; 121 is kept, and the tie goes up to the even 122.
  if (scale + drop < -1074) drop = -1074 - scale;
  if (drop <= 0) {
    // Exponents 0 and 1 end here: the power has at most 53 bits, so summing it in a double is
    // exact.
    double exact = 0;
    for (int i = length - 1; i >= 0; --i) exact = exact * 2 + (bit(power, i) ? 1 : 0);
    return std::ldexp(exact, static_cast<int>(scale));
  }
  // With drop equal to length the top bit is itself the half bit, so the value still rounds to 0
  // or to the smallest subnormal below.
  if (drop > length) return 0.0;  // below half the smallest subnormal
  std::uint64_t kept = 0;
  for (int i = length - 1; i >= drop; --i) kept = kept * 2 + (bit(power, i) ? 1 : 0);
  const int half = static_cast<int>(drop) - 1;
  const bool above = bit(power, half) && (anyBitBelow(power, half) || (kept & 1u));
  // A carry to 2^53 is harmless, as that is still exact in a double.
  if (above) ++kept;
  const long long resultExponent = scale + drop;
  // Results between the double limit and this bound become infinity in ldexp.
  if (resultExponent > 2000) return std::numeric_limits<double>::infinity();
  return std::ldexp(static_cast<double>(kept), static_cast<int>(resultExponent));
}

TEST(ExactPower, IsExactlyRoundedForAbundancesAndRandomBases) {
  std::vector<double> bases = {0.999885, 0.000115, 0.99985, 0.00015, 0.9893, 0.0107, 0.99636, 0.00364,
                               0.99632, 0.00368, 0.99757, 0.00038, 0.00205, 0.92223, 0.04685, 0.03092,
                               0.9499, 0.0075, 0.0425, 0.0001, 0.5, 1.0, 0.9, 0.1, 0.8, 0.15, 0.05,
                               3.0, 1.5, 1e-3, 0.7576, 0.2424, 1 - 1e-16};
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 60; ++i) {
    const double mantissa = 0.5 + static_cast<double>(random() >> 11) * 0x1p-54;
    // Exponents run from -30 to 9, so even the 99th power stays below 2^1024, while small bases
    // reach the subnormals and zero.
    bases.push_back(std::ldexp(mantissa, static_cast<int>(random() % 40) - 30));
  }
  int checked = 0;
  for (double base : bases) {
    for (int exponent = 0; exponent <= 99; ++exponent) {
      const double expected = exactlyRoundedPower(base, exponent);
      ASSERT_EQ(expected, exactPower(base, exponent)) << base << "^" << exponent;
      ++checked;
    }
  }
  // 33 listed and 60 random bases with 100 exponents each make 9300 checks.
  EXPECT_GT(checked, 9000);
}

TEST(ExactPower, RoundsSubnormalAndOverflowingResultsCorrectly) {
  // 0.000115^e is subnormal for e from 78 to 80 and below half the smallest
  // subnormal from e = 81 on.
  for (int exponent = 70; exponent <= 99; ++exponent) {
    EXPECT_EQ(exactlyRoundedPower(0.000115, exponent), exactPower(0.000115, exponent)) << exponent;
  }
  EXPECT_GT(exactPower(0.000115, 79), 0.0);
  EXPECT_LT(exactPower(0.000115, 79), std::numeric_limits<double>::min());
  EXPECT_EQ(0.0, exactPower(0.000115, 99));
  // The squares fall on different sides of the limit: 2^-1080 becomes 0, 2.25 * 2^-720 stays
  // normal, and 0.5625 * 2^-1074 rounds up to the smallest subnormal.
  for (double base : {std::ldexp(1.0, -540), std::ldexp(1.5, -360), std::ldexp(0.75, -537)}) {
    for (int exponent = 2; exponent <= 3; ++exponent) {
      EXPECT_EQ(exactlyRoundedPower(base, exponent), exactPower(base, exponent)) << base << "^" << exponent;
    }
  }
  // Exact ties on the subnormal grid round to even: 243 * 2^-1075 is 121.5
  // units of 2^-1074 (to 122), 3125 * 2^-1075 is 1562.5 units (to 1562).
  EXPECT_EQ(std::ldexp(122.0, -1074), exactPower(std::ldexp(3.0, -215), 5));
  EXPECT_EQ(std::ldexp(1562.0, -1074), exactPower(std::ldexp(5.0, -215), 5));
  EXPECT_EQ(exactlyRoundedPower(std::ldexp(3.0, -215), 5), exactPower(std::ldexp(3.0, -215), 5));
  EXPECT_EQ(std::numeric_limits<double>::infinity(), exactPower(1e200, 2));
  EXPECT_EQ(exactlyRoundedPower(1e100, 3), exactPower(1e100, 3));
}

TEST(ExactPower, HandlesZeroNegativeAndSpecialBases) {
  EXPECT_EQ(1.0, exactPower(0.0, 0));
  EXPECT_EQ(1.0, exactPower(0.3, 0));
  EXPECT_EQ(0.0, exactPower(0.0, 5));
  EXPECT_EQ(-8.0, exactPower(-2.0, 3));
  EXPECT_EQ(16.0, exactPower(-2.0, 4));
  // The reference takes positive bases only, so the odd power is compared with its sign turned.
  EXPECT_EQ(exactlyRoundedPower(0.3, 7), -exactPower(-0.3, 7));
  // -0.0 == 0.0 holds, so only the sign bit can tell the two apart.
  EXPECT_TRUE(std::signbit(exactPower(-0.0, 3)));
  EXPECT_EQ(std::numeric_limits<double>::infinity(), exactPower(std::numeric_limits<double>::infinity(), 2));
  EXPECT_TRUE(std::isnan(exactPower(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(1.0, exactPower(std::numeric_limits<double>::quiet_NaN(), 0));
}
}  // namespace
