/*
 * Drives TokenReader and std::istringstream through one list of operations over the same text,
 * holds formatNumber against printf's %g, and makes the random texts, operations and values for
 * both. The comparing functions return an empty string when both sides agree, otherwise a
 * description of the first difference. An operation list is a byte string: generateOperations
 * writes it, compareReaders decodes it, and both depend on the order of one enum and on which
 * operations carry a parameter byte. The generators draw from the caller's engine, so each call
 * moves it on and the order of calls decides the cases.
 */
#include "support/differential.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "base/token_reader.h"
#include "output/output.h"

namespace {
// Each flag keeps its own place, so "EF-" is a read that failed at the end. On the standard stream
// fail() is also true when bad() is.
std::string stateText(bool eof, bool fail, bool bad) {
  std::string text;
  text += eof ? 'E' : '-';
  text += fail ? 'F' : '-';
  text += bad ? 'B' : '-';
  return text;
}

// Cuts after 80 input bytes, not output characters. Other than printable ASCII is written as a
// code, a line feed as \x0a. The cast to unsigned char keeps bytes from 128 up at two hex digits;
// a negative char would be widened to eight.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) {
    if (c >= 32 && c < 127) {
      out += c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
      out += code;
    }
  }
  if (text.size() > 80) out += "...";
  return out;
}

// 17 significant digits tell any two finite doubles apart; the bit pattern also shows the payload
// of a NaN.
std::string bitsText(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value, static_cast<unsigned long long>(bits));
  return text;
}

// With == a lost sign on a zero would pass, and a NaN would differ from itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The order is the index into the weights of generateOperations, and operationCount, which must
// stay last, is the modulus that decodes a byte. A new operation needs a weight there, and the
// range drawn must grow with it.
enum Operation {
  opToken,
  opInt,
  opDouble,
  opSpace,
  opGet,
  opGetline,
  opClear,
  opFind,
  opMarkedNumber,
  opSkipLine,
  operationCount
};
}  // namespace

// Returns at the first difference, because after it the two readers may stand at different places
// and later ones would mean nothing. chunkSize concerns only the TokenReader, so the outcome must
// be the same for every size.
std::string compareReaders(std::string_view text, std::string_view ops, std::size_t chunkSize) {
  std::istringstream reference{std::string(text)};
  TokenReader fast(chunkSize);
  fast.openText(text);
  // Tokens of the text, for searches that can succeed.
  std::vector<std::string> words;
  {
    // A stream of its own, so that the reference still stands at the start of the text when the
    // operations begin.
    std::istringstream split{std::string(text)};
    std::string word;
    while (split >> word && words.size() < 64) words.push_back(word);
  }

  // Each operation enters its name before the checks below it, so the last name in a report is the
  // operation that differed.
  std::ostringstream log;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Unsigned, since a negative char would give a negative remainder and match no case: byte 131
    // is 131 % 10 = 1, opInt.
    const unsigned char code = static_cast<unsigned char>(ops[i]);
    // Only getline and find use this byte up, by stepping i once more. For the others it is still
    // the next operation. After the last byte it is 0.
    const unsigned parameter = i + 1 < ops.size() ? static_cast<unsigned char>(ops[i + 1]) : 0;
    const int op = code % operationCount;
    std::string differs;
    switch (op) {
      case opToken: {
        // The start value shows whether a failed read left the string alone, as the stream does
        // when only white space is left.
        std::string a = "before", b = "before";
        reference >> a;
        fast >> b;
        if (a != b) differs = "token \"" + shown(a) + "\" / \"" + shown(b) + "\"";
        log << "token ";
        break;
      }
      case opInt: {
        // Values are compared after failed reads too: the stream stores 0 for text that is no
        // number and the nearest limit on overflow, so "2147483648" gives 2147483647 with failbit
        // set. 12345 remains if no read was tried.
        int a = 12345, b = 12345;
        reference >> a;
        fast >> b;
        if (a != b) differs = "int " + std::to_string(a) + " / " + std::to_string(b);
        log << "int ";
        break;
      }
      case opDouble: {
        double a = 0.5, b = 0.5;
        reference >> a;
        fast >> b;
        if (!sameBits(a, b)) differs = "double " + bitsText(a) + " / " + bitsText(b);
        log << "double ";
        break;
      }
      case opSpace:
        // Nothing is read into a variable here, so the state and position checks after the switch
        // are the whole comparison.
        reference >> std::ws;
        fast.skipSpace();
        log << "ws ";
        break;
      case opGet: {
        char a = '?', b = '?';
        reference.get(a);
        fast.get(b);
        if (a != b || reference.gcount() != fast.gcount()) differs = "get";
        log << "get ";
        break;
      }
      case opGetline: {
        // 1 to 40, so it fits the arrays of 48. All 48 bytes are compared, and the 'x' filling
        // reveals a write beyond the terminating zero.
        const std::streamsize size = static_cast<std::streamsize>(parameter % 40) + 1;
        char a[48], b[48];
        std::memset(a, 'x', sizeof a);
        std::memset(b, 'x', sizeof b);
        reference.getline(a, size);
        fast.getline(b, size);
        if (std::memcmp(a, b, sizeof a) != 0 || reference.gcount() != fast.gcount()) {
          differs = "getline(" + std::to_string(size) + ") gcount " + std::to_string(reference.gcount()) +
                    " / " + std::to_string(fast.gcount());
        }
        log << "getline(" << size << ") ";
        ++i;
        break;
      }
      case opClear:
        reference.clear();
        fast.clear();
        log << "clear ";
        break;
      // With five words, parameter 13 takes words[3], as 13 % 8 is not 7. word() also lists the
      // fixed name, so a search for that one can succeed too.
      case opFind: {
        // A word of the text, or one that is not in it.
        const std::string wanted =
            parameter % 8 == 7 || words.empty() ? std::string("Erdbeerkuchen") : words[parameter % words.size()];
        // The end is tested before each read, which decides the final state: a vain search of "a
        // b" stops with eof alone, while in "a b " a third read is tried and sets fail as well.
        bool a = false;
        std::string t;
        while (!reference.eof()) {
          if (!(reference >> t)) break;
          if (t == wanted) {
            a = true;
            break;
          }
        }
        // The plain search of the configuration files, word by word.
        bool b = false;
        std::string u;
        while (!fast.eof()) {
          if (!(fast >> u)) break;
          if (u == wanted) {
            b = true;
            break;
          }
        }
        if (a != b) differs = "find \"" + shown(wanted) + "\" " + std::to_string(a) + " / " + std::to_string(b);
        log << "find(" << shown(wanted) << ") ";
        ++i;
        break;
      }
      case opMarkedNumber: {
        // The configuration readers' number read: skip white space, remember
        // the place, read a number, and on failure read the token from there.
        reference >> std::ws;
        fast.skipSpace();
        // A failed stream has no place to return to. If just one of the two is good, the state
        // check below reports it.
        if (reference.good() && fast.good()) {
          const std::istream::pos_type start = reference.tellg();
          fast.setMark();
          double a = 0.0, b = 0.0;
          std::string ta, tb;
          if (!(reference >> a)) {
            // The clear must come first, as seekg does not move a stream whose failbit is set. For
            // "12e" the number read fails after taking characters, and the token read from the
            // start gives "12e" again.
            reference.clear();
            reference.seekg(start);
            reference >> ta;
          }
          if (!(fast >> b)) {
            fast.clear();
            fast.returnToMark();
            fast >> tb;
          }
          fast.dropMark();
          if (!sameBits(a, b) || ta != tb) {
            differs = "marked number " + bitsText(a) + " \"" + shown(ta) + "\" / " + bitsText(b) + " \"" +
                      shown(tb) + "\"";
          }
        }
        log << "marked ";
        break;
      }
      case opSkipLine: {
        // get() up to and including the next line feed, against the skip in one step.
        bool a = true;
        // In "ab\ncd" the first skip succeeds and ends at position 3; the second meets the end
        // without a line feed, gives false and leaves eof and fail set.
        char c = 0;
        do {
          if (!reference.get(c)) {
            a = false;
            break;
          }
        } while (c != '\n');
        const bool b = fast.skipPastLineFeed();
        if (a != b) differs = "skip line " + std::to_string(a) + " / " + std::to_string(b);
        log << "skipline ";
        break;
      }
      default:
        break;
    }
    const std::string a = stateText(reference.eof(), reference.fail(), reference.bad());
    const std::string b = stateText(fast.eof(), fast.fail(), fast.bad());
    // A difference in the value read is reported in preference to one in the state.
    if (differs.empty() && a != b) differs = "state " + a + " / " + b;
    // tellg fails (and sets failbit) unless the stream is good.
    if (differs.empty() && reference.good()) {
      const long long at = static_cast<long long>(reference.tellg());
      if (at != fast.position()) differs = "position " + std::to_string(at) + " / " + std::to_string(fast.position());
    }
    if (!differs.empty()) {
      return differs + " after: " + log.str() + "(chunk " + std::to_string(chunkSize) + ", text \"" + shown(text) +
             "\")";
    }
  }
  // What is left must be the same bytes.
  reference.clear();
  // Without clearing, a failed last operation would leave both rests empty. The position is
  // checked only while the reference is good, so a wrong place after a failure shows here.
  fast.clear();
  std::string restA, restB;
  char c = 0;
  while (reference.get(c)) restA += c;
  while (fast.get(c)) restB += c;
  if (restA != restB) return "rest \"" + shown(restA) + "\" / \"" + shown(restB) + "\" after: " + log.str();
  return "";
}

// The texts are compared, not the values, so notation counts: 1234567 must come out as
// "1.23457e+06". The longest %g text of a double, such as "-1.23457e-308", has 13 characters.
std::string compareNumberFormat(double value) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "%g", value);
  const std::string written = formatNumber(value);
  if (written == expected) return "";
  return "value " + bitsText(value) + ": \"" + written + "\", %g writes \"" + expected + "\"";
}

namespace {
// Leading zeros are possible, and a count of 0 gives an empty text, which number() uses for
// missing parts.
std::string digits(std::mt19937_64& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
  return text;
}

// A decimal text close to the midpoint of two neighbouring doubles, the case
// where a conversion that is not correctly rounded shows.
std::string halfway(std::mt19937_64& random) {
  // Drawn as an exponent, so that each order of magnitude from 1e-30 to 1e30 is equally likely.
  std::uniform_real_distribution<double> magnitude(-30.0, 30.0);
  const double a = std::pow(10.0, magnitude(random));
  const double b = std::nextafter(a, 2 * a);
  char text[64];
  std::snprintf(text, sizeof text, "%.25g", a + (b - a) / 2);
  std::string s = text;
  // The midpoint itself, or a digit more or less at the end.
  if (random() % 3 == 0 && !s.empty()) s.back() = static_cast<char>('0' + random() % 10);
  if (random() % 4 == 0) s += digits(random, 1 + static_cast<int>(random() % 30));
  return s;
}

}  // namespace

std::string largeNumber(std::mt19937_64& random) {
  // Decimal values that need more than 53 bits, mostly with a positive
  // decimal exponent: where a conversion that is not correctly rounded
  // (the 32-bit std::from_chars) shows.
  std::string s;
  switch (random() % 4) {
    case 0:  // an instrument's seven digits, scaled far up
      // The language does not fix the order of the calls on random within one such expression, so
      // the same seed can give other texts with another compiler.
      s = digits(random, 1) + "." + digits(random, 6) + "e" + std::to_string(19 + random() % 30);
      break;
    case 1:  // more than nineteen digits, leading zeros included
      s = std::string(random() % 20, '0') + digits(random, 1 + static_cast<int>(random() % 25));
      if (random() % 2) s += "e" + std::to_string(random() % 40);
      break;
    case 2:  // a long mantissa with a point
      // At most 20 digits before the point and an exponent up to 279 stay below 1e299, so these
      // values test rounding and not overflow.
      s = digits(random, 1 + static_cast<int>(random() % 20)) + "." + digits(random, 1 + static_cast<int>(random() % 20)) +
          "e+" + std::to_string(random() % 280);
      break;
    default:
      s = halfway(random);
      break;
  }
  return s;
}

namespace {
std::string number(std::mt19937_64& random) {
  std::string s;
  const unsigned sign = random() % 6;
  if (sign == 0) s += '-';
  if (sign == 1) s += '+';
  // The modulus counts the cases with the default; a case added without raising it would never be
  // drawn.
  switch (random() % 13) {
    case 0:
      s += digits(random, 1 + static_cast<int>(random() % 8));
      break;
    case 1:
      s += std::string(random() % 4, '0') + digits(random, 1 + static_cast<int>(random() % 12));
      break;
    case 2:
      // Either side of the point may be empty, so "5.", ".5" and a lone "." occur.
      s += digits(random, static_cast<int>(random() % 6)) + "." + digits(random, static_cast<int>(random() % 6));
      break;
    case 3:
      // The exponent may have no digits, as in "12e+", which is no complete number.
      s += digits(random, 1 + static_cast<int>(random() % 4)) + (random() % 2 ? "e" : "E") +
           (random() % 3 == 0 ? "-" : random() % 2 ? "+" : "") + digits(random, static_cast<int>(random() % 4));
      break;
    case 4:  // beyond int, long and double
      s += digits(random, 9 + static_cast<int>(random() % 25));
      break;
    case 5:
      // Exponents of 300 to 329 lie on both sides of the range: 1e308 is finite, 1e309 is not, and
      // 1e-324 rounds to 0. The added zeros make an exponent that fits no integer type.
      s += "1" + std::string(random() % 2 ? "e" : "E") + (random() % 2 ? "-" : "") +
           std::to_string(300 + random() % 30) + (random() % 3 == 0 ? "0000000000000000000000" : "");
      break;
    case 6:
      s += halfway(random);
      break;
    case 7: {  // a long digit string
      s += digits(random, 1 + static_cast<int>(random() % 3)) + "." + digits(random, 300 + static_cast<int>(random() % 900));
      break;
    }
    case 8: {  // int boundaries
      // An int read in base 10 takes only the 0 of "0x1A" and leaves "x1A" for the next operation.
      static const char* const edges[] = {"2147483647", "2147483648", "2147483649", "9223372036854775807",
                                          "9223372036854775808", "9223372036854775809", "4294967296",
                                          "18446744073709551616", "0", "00", "0x1A", "0X7", "0e", "0.e1"};
      s += edges[random() % (sizeof edges / sizeof edges[0])];
      break;
    }
    case 9: {  // exact values the writer of the result files produced
      char text[40];
      std::snprintf(text, sizeof text, "%g", std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 40)));
      s += text;
      break;
    }
    case 10: {  // subnormals and the edges of the range
      // The close neighbours enclose rounding limits: 2.4703282292062327e-324 is just under half
      // the smallest subnormal and gives 0, the one ending in 28 gives that subnormal.
      // 1.7976931348623158e308 still rounds to the largest double, the one ending in 59 overflows.
      static const char* const edges[] = {"4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
                                          "1e-400",  "2.2250738585072011e-308", "2.2250738585072014e-308",
                                          "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
                                          "1e309", "5e-324", "3e-324", "2e-324"};
      s += edges[random() % (sizeof edges / sizeof edges[0])];
      break;
    }
    case 11:
      s += largeNumber(random);
      break;
    default: {  // near-numbers: signs, points and exponent marks out of place
      static const char* const pieces[] = {".", "-", "+", "e", "E", "1", "0", "5", "..", "e+", "-.", "x", "inf", "nan"};
      const int n = 1 + static_cast<int>(random() % 5);
      for (int i = 0; i < n; ++i) s += pieces[random() % (sizeof pieces / sizeof pieces[0])];
      break;
    }
  }
  return s;
}

std::string word(std::mt19937_64& random) {
  static const char* const words[] = {"Ala", "Gly", "//EndofCommentary//", "Erdbeerkuchen", "C", "Si", "NA", "x"};
  switch (random() % 5) {
    case 0: {
      // These bytes can be zeros, white space or above 127, so one word may be read as several
      // tokens or none.
      std::string s(1 + random() % 3, '\0');
      for (char& c : s) c = static_cast<char>(random() % 256);
      return s;
    }
    case 1:
      return std::string(1 + random() % 200, static_cast<char>('a' + random() % 26));
    default:
      return words[random() % (sizeof words / sizeof words[0])];
  }
}

std::string space(std::mt19937_64& random) {
  static const char spaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
  std::string s;
  // One time in eight there is no separator at all.
  const int n = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < n; ++i) s += random() % 3 == 0 ? spaces[random() % 6] : ' ';
  return s;
}
}  // namespace

std::string generateTokens(std::mt19937_64& random, int count) {
  std::string text;
  if (random() % 4 == 0) text += space(random);
  for (int i = 0; i < count; ++i) {
    text += random() % 4 == 0 ? word(random) : number(random);
    // Without a separator two tokens run into one: the partial-token cases.
    text += space(random);
  }
  return text;
}

std::string generateOperations(std::mt19937_64& random, int count) {
  std::string ops;
  for (int i = 0; i < count; ++i) {
    // Mostly extractions; clear keeps a failed reader going.
    static const int weights[operationCount] = {6, 5, 8, 2, 2, 2, 3, 2, 3, 2};
    // 35 is the sum of the weights; a larger range would let the loop run past the table. A pick
    // of 12 loses 6 and 5, and the 1 left is below 8: opDouble.
    int pick = static_cast<int>(random() % 35);
    int op = 0;
    while (pick >= weights[op]) pick -= weights[op++];
    // At most 9 + 10 * 19 = 199, which fits a byte, and the modulus gives the operation back: 75
    // is opGetline.
    ops += static_cast<char>(op + operationCount * static_cast<int>(random() % 20));
    // Has to name exactly the operations for which compareReaders skips a byte, or parameters
    // would be run as operations. The result is therefore often longer than count.
    if (op == opGetline || op == opFind) ops += static_cast<char>(random() % 256);
  }
  return ops;
}

double generateNumber(std::mt19937_64& random) {
  switch (random() % 10) {
    case 0: {  // any bit pattern
      const std::uint64_t bits = random();
      double value = 0.0;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1: {  // at a power of ten, where the notation and the exponent change
      const double p = std::pow(10.0, static_cast<int>(random() % 40) - 20);
      // Up to two neighbouring doubles below or above the power: just under 1e6, %g already rounds
      // up to "1e+06".
      const int steps = static_cast<int>(random() % 5) - 2;
      double v = p;
      for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, steps > 0 ? 2 * p : 0.0);
      return random() % 2 ? v : -v;
    }
    case 2: {  // six digits and a half: the rounding boundary
      // Seven digits ending in 5, where %g keeps six. Scaling by a power of ten may round, so the
      // neighbours on both sides are drawn as well.
      const double m = static_cast<double>(100000 + random() % 900000) + 0.5;
      const double v = m * std::pow(10.0, static_cast<int>(random() % 46) - 23);
      const int steps = static_cast<int>(random() % 3) - 1;
      return steps == 0 ? v : std::nextafter(v, steps > 0 ? 2 * v : 0.0);
    }
    case 3: {  // exactly representable halfway cases: k + 0.5 scaled by a power of two
      // Dividing by 1 to 128 only changes the exponent, so the half stays exact: 123456.5 is a
      // true tie at six digits.
      const double v = (static_cast<double>(random() % 2000000) + 0.5) / static_cast<double>(1u << (random() % 8));
      return v;
    }
    case 4: {  // decimal values with seven significant digits, as instruments write them
      const double v = static_cast<double>(1000000 + random() % 9000000) * std::pow(10.0, static_cast<int>(random() % 16) - 10);
      return v;
    }
    case 5: {
      static const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                        999999.5, 9999995.0, 0.0001, 0.00009999995, 1e-5, 100000.0, 999999.0,
                                        1e6, 123456.5, 0.1, 1.0 / 3.0};
      const double v = specials[random() % (sizeof specials / sizeof specials[0])];
      return random() % 2 ? v : -v;
    }
    case 6:  // percentages
      return std::uniform_real_distribution<double>(0.0, 110.0)(random);
    case 7:  // corrected intensities
      // From about 0.0067 to 4.9e8, spread evenly over the orders of magnitude.
      return std::exp(std::uniform_real_distribution<double>(-5.0, 20.0)(random));
    case 8:  // subnormals
      // A whole number below 2^52 times the smallest subnormal, 2^-1074; it is exact and stays
      // below the smallest normal double.
      return std::ldexp(static_cast<double>(random() % (1ull << 52)), -1074);
    default:
      // Whole numbers to 9999999; from 1000000 on %g changes to the exponent form.
      return static_cast<double>(random() % 10000000);
  }
}
