// Exact double arithmetic shared by the correctly rounded power, the number
// reader and the number writer: the powers of ten that are exact doubles, and
// the exact product of two doubles as the sum of two doubles.
#pragma once

// 10^0 .. 10^largestExactPowerOfTen, every one an exact double.
constexpr int largestExactPowerOfTen = 22;
inline constexpr double exactPowersOfTen[largestExactPowerOfTen + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct DoubleDouble {
  double hi;
  double lo;
};

// a * b exactly as hi + lo (Dekker's product with Veltkamp's split), with
// plain double operations only; exact unless a partial product overflows or
// underflows, which callers exclude by the range of their operands.
inline DoubleDouble twoProduct(double a, double b) {
  const double splitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = splitter * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = splitter * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  const double error = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, error};
}
