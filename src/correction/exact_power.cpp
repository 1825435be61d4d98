// Correctly rounded integer powers of a double, by squaring in double-double
// arithmetic with exact products. The C library's pow rounds differently in
// the 32-bit and the 64-bit build; this gives the same bits in both.
#include "correction/correction.h"
#include "base/exact_arithmetic.h"

#include <cmath>

namespace {
// a + b exactly as hi + lo, for |a| >= |b|.
DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// A value (hi + lo) * 2^exponent with hi kept in [0.5, 1).
struct ScaledValue {
  DoubleDouble value;
  long long exponent;
};

ScaledValue normalize(DoubleDouble v, long long exponent) {
  int shift = 0;
  const double hi = std::frexp(v.hi, &shift);
  return {{hi, std::ldexp(v.lo, -shift)}, exponent + shift};
}

ScaledValue multiply(const ScaledValue& x, const ScaledValue& y) {
  DoubleDouble p = twoProduct(x.value.hi, y.value.hi);
  const double cross = x.value.hi * y.value.lo + x.value.lo * y.value.hi;
  p = fastTwoSum(p.hi, p.lo + cross);
  return normalize(p, x.exponent + y.exponent);
}

bool isOdd(double wholeNumber) { return std::fmod(wholeNumber, 2.0) == 1.0; }

// Rounds (hi + lo) * 2^exponent, hi in [0.5, 1), to the nearest double
// (ties to even), subnormal results included.
double roundScaled(const ScaledValue& v) {
  const double hi = v.value.hi;
  const double lo = v.value.lo;
  if (v.exponent > 1100) return HUGE_VAL;
  if (v.exponent >= -1020) {
    // The result is normal: one rounding of the sum, then an exact scaling
    // (or the overflow to infinity that correct rounding gives too).
    return std::ldexp(hi + lo, static_cast<int>(v.exponent));
  }
  // Subnormal: count in units of the smallest subnormal, 2^-1074.
  const long long shift = v.exponent + 1074;
  if (shift < -1) return 0.0;  // below a quarter unit
  const double t = std::ldexp(hi, static_cast<int>(shift));
  const double tl = std::ldexp(lo, static_cast<int>(shift));
  double n = std::floor(t);
  const double d = t - n;
  if (d > 0.5) {
    n += 1.0;
  } else if (d == 0.5) {
    if (tl > 0 || (tl == 0 && isOdd(n))) n += 1.0;
  } else if (d == 0.0) {
    // Only when t is a whole number can lo reach half a unit.
    if (tl == 0.5 && isOdd(n)) n += 1.0;
    if (tl == -0.5 && isOdd(n)) n -= 1.0;
  }
  return std::ldexp(n, -1074);
}
}  // namespace

double exactPower(double base, int exponent) {
  if (exponent <= 0) return 1.0;
  const bool negative = std::signbit(base) && (exponent % 2 == 1);
  const double magnitude = std::fabs(base);
  double result = 0.0;
  if (std::isnan(base)) {
    return base;
  } else if (std::isinf(base)) {
    result = HUGE_VAL;
  } else if (magnitude == 0.0) {
    result = 0.0;
  } else {
    int baseExponent = 0;
    const double mantissa = std::frexp(magnitude, &baseExponent);
    ScaledValue power{{0.5, 0.0}, 1};  // 1 = 0.5 * 2^1
    ScaledValue square{{mantissa, 0.0}, baseExponent};
    for (unsigned e = static_cast<unsigned>(exponent);;) {
      if (e & 1u) power = multiply(power, square);
      e >>= 1;
      if (e == 0) break;
      square = multiply(square, square);
    }
    result = roundScaled(power);
  }
  return negative ? -result : result;
}
