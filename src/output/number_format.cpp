// The number format of both result files: what printf's "%g" writes (six
// significant digits, general notation), produced from the shortest decimal
// text that reads back as the same double. That text decides the rounding to
// six digits exactly except in two cases, which printf itself formats:
// subnormal numbers (whose shortest text can be far from their value) and a
// shortest text of seven digits ending in 5, which lies exactly halfway and
// leaves the direction of rounding to the exact binary value.
#include "output/output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {
char* writeWithPrintf(char* out, double value) {
  const int length = std::snprintf(out, maxNumberLength + 1, "%g", value);
  return out + length;
}
}  // namespace

char* writeNumber(char* out, double value) {
  if (value == 0.0) {
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  const double magnitude = std::fabs(value);
  // NaN, infinities and subnormal numbers.
  if (!(magnitude >= std::numeric_limits<double>::min()) || magnitude > std::numeric_limits<double>::max()) {
    return writeWithPrintf(out, value);
  }
  // Shortest round-trip text in scientific form: d[.ddd]e(+|-)XX.
  char text[40];
  const std::to_chars_result shortest =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  char digits[24];
  int count = 0;
  const char* p = text;
  while (*p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  ++p;
  const bool negativeExponent = *p == '-';
  ++p;
  int exponent = 0;
  for (; p < shortest.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;

  if (count > 6) {
    // Seven digits ending in 5: the shortest text is the halfway point itself.
    if (count == 7 && digits[6] == '5') return writeWithPrintf(out, value);
    // Otherwise the value lies on the same side of the halfway point as its
    // shortest text, so the seventh digit decides.
    if (digits[6] >= '5') {
      int d = 5;
      while (d >= 0 && digits[d] == '9') digits[d--] = '0';
      if (d >= 0) {
        ++digits[d];
      } else {
        digits[0] = '1';
        ++exponent;
      }
    }
    count = 6;
  }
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
    if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
    *out++ = static_cast<char>('0' + e / 10 % 10);
    *out++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    // exponent + 1 integer digits, the rest after the point.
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
