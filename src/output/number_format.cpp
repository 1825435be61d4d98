// The number format of both result files: what printf's "%g" writes, six
// significant digits in general notation.
//
// The six digits are the value scaled by a power of ten into [100000, 1000000)
// and rounded to the nearest whole number, ties to even, as printf rounds the
// exact binary value. For powers 10^0 .. 10^22, which are exact doubles, the
// scaled value is known exactly as a double plus the sign of what that double
// misses (an exact product, or the remainder of a correctly rounded
// division), which is all the rounding needs. Values beyond that range
// (below 1e-17 or from 1e28 on), subnormal numbers, infinities and NaNs are
// left to printf itself.
#include "output/output.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/exact_arithmetic.h"

namespace {
char* writeWithPrintf(char* out, double value) {
  const int length = std::snprintf(out, maxNumberLength + 1, "%g", value);
  return out + length;
}

// magnitude * 10^scale rounded to a double; exact, or within half an ulp.
double scaleByPowerOfTen(double magnitude, int scale) {
  return scale >= 0 ? magnitude * exactPowersOfTen[scale] : magnitude / exactPowersOfTen[-scale];
}

// The sign (-1, 0, 1) of what scaled, the rounded magnitude * 10^scale, misses
// of the exact value: the error of an exact product, or the remainder of a
// correctly rounded quotient. Needed only where scaled lies exactly on a
// rounding boundary, so it is computed only there.
int missingSign(double magnitude, int scale, double scaled) {
  double missing = 0.0;
  if (scale >= 0) {
    missing = twoProduct(magnitude, exactPowersOfTen[scale]).lo;
  } else {
    const DoubleDouble back = twoProduct(scaled, exactPowersOfTen[-scale]);
    // The sign of a rounded difference is the sign of the exact one.
    missing = (magnitude - back.hi) - back.lo;
  }
  return (missing > 0) - (missing < 0);
}

// Six rounded digits of magnitude and the decimal exponent of the first;
// false when the scale needed is beyond the exact powers of ten.
bool roundToSixDigits(double magnitude, int& digits, int& exponent) {
  // floor(log10(magnitude)) from the binary exponent and one comparison; an
  // estimate, which the exact test of the scaled value below corrects.
  const int binaryExponent = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
  exponent = (binaryExponent * 1233) >> 12;
  if (exponent >= -largestExactPowerOfTen && exponent < largestExactPowerOfTen) {
    const double next = exponent + 1 >= 0 ? exactPowersOfTen[exponent + 1] : 1.0 / exactPowersOfTen[-(exponent + 1)];
    if (magnitude >= next) ++exponent;
  }
  double scaled = 0.0;
  int scale = 0;
  // Whether the exact scaled value is below bound, a whole number.
  auto below = [&](double bound) {
    return scaled < bound || (scaled == bound && missingSign(magnitude, scale, scaled) < 0);
  };
  for (;;) {
    scale = 5 - exponent;
    if (scale > largestExactPowerOfTen || scale < -largestExactPowerOfTen) return false;
    scaled = scaleByPowerOfTen(magnitude, scale);
    if (below(100000.0)) {
      --exponent;
    } else if (!below(1000000.0)) {
      ++exponent;
    } else {
      break;
    }
  }
  // scaled < 2^20, so its fraction is exact; the exact value is within half
  // an ulp of scaled, so only a fraction of exactly one half needs the sign
  // of what scaled misses.
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  int n = static_cast<int>(whole);
  if (fraction > 0.5) {
    ++n;
  } else if (fraction == 0.5) {
    const int sign = missingSign(magnitude, scale, scaled);
    if (sign > 0 || (sign == 0 && n % 2 == 1)) ++n;
  }
  if (n == 1000000) {
    n = 100000;
    ++exponent;
  }
  digits = n;
  return true;
}
}  // namespace

char* writeNumber(char* out, double value) {
  if (value == 0.0) {
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  const double magnitude = std::fabs(value);
  if (!(magnitude >= std::numeric_limits<double>::min()) || magnitude > std::numeric_limits<double>::max()) {
    return writeWithPrintf(out, value);
  }
  int rounded = 0;
  int exponent = 0;
  if (!roundToSixDigits(magnitude, rounded, exponent)) return writeWithPrintf(out, value);

  char digits[6];
  for (int d = 5; d >= 0; --d) {
    digits[d] = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  }
  // %g drops trailing zeros, and the point with them.
  int count = 6;
  while (count > 1 && digits[count - 1] == '0') --count;

  if (value < 0) *out++ = '-';
  if (exponent < -4 || exponent >= 6) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    *out++ = static_cast<char>('0' + e / 10);
    *out++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    // exponent + 1 digits before the point, the rest after it.
    for (int d = 0; d <= exponent; ++d) *out++ = d < count ? digits[d] : '0';
    if (count > exponent + 1) {
      *out++ = '.';
      std::memcpy(out, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
      out += count - exponent - 1;
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int z = -1; z > exponent; --z) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  }
  return out;
}

std::string formatNumber(double value) {
  char text[maxNumberLength + 1];
  return std::string(text, writeNumber(text, value));
}

namespace {
char* writeText(char* out, std::string_view text) {
  text.copy(out, text.size());
  return out + text.size();
}
}  // namespace

char* writeShortest(char* out, double value) {
  // Spelled here as C++ streams write them, whatever to_chars would do.
  if (std::isnan(value) || std::isinf(value)) {
    if (std::signbit(value)) *out++ = '-';
    return writeText(out, std::isnan(value) ? "nan" : "inf");
  }
  // Whole numbers (masses, most measured areas, every zero) are written from
  // their digits where to_chars would write them so: in fixed notation,
  // chosen when it is not longer than the scientific one (ties go to fixed).
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && magnitude == std::floor(magnitude) && !(value == 0 && std::signbit(value))) {
    const long long whole = static_cast<long long>(magnitude);
    char digits[16] = {};  // zeroed: to_chars sets every byte read, which optimized builds cannot see
    char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    const int length = static_cast<int>(end - digits);
    int significant = length;
    while (significant > 1 && digits[significant - 1] == '0') --significant;
    // d[.ddd]e+XX: the exponent has two digits below 1e100.
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    if (length <= scientific) {
      if (value < 0) *out++ = '-';
      return writeText(out, std::string_view(digits, static_cast<std::size_t>(length)));
    }
  }
  return std::to_chars(out, out + maxShortestLength, value).ptr;
}

