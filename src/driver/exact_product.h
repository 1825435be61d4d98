// The exact product of two doubles as the sum of two doubles, shared by the
// correctly rounded power and the number writer.
#pragma once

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
