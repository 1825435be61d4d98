// Command-line forms, the options before them, the help text and the
// saturated conversion of the -igz value.
#include "driver/driver.h"

#include <climits>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "configure/configure.h"

namespace {
bool isOption(std::string_view word) {
  return word == "--table" || word == "--report" || word == "--purity" || word == "--help" || word == "--version" ||
         word == "--check" || word == "--strict" || word == "--tracer-na" || word == "--least-squares" ||
         word == "--configure" || word == "--unlabelled" || word == "--unlabelled-tolerance";
}

// A tolerance in percentage points: digits with at most one decimal point.
bool parseTolerance(const char* text, double& points) {
  int digits = 0;
  int decimalPoints = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
    } else if (*p == '.') {
      ++decimalPoints;
    } else {
      return false;
    }
  }
  if (digits == 0 || decimalPoints > 1 || digits > 12) return false;
  points = std::strtod(text, nullptr);
  return true;
}

// Reads "--tracer-na" or "--least-squares" at word into line (once each);
// false for anything else.
bool readModelOption(std::string_view word, CommandLine& line) {
  if (word == "--tracer-na" && !line.tracerNa) {
    line.tracerNa = true;
    return true;
  }
  if (word == "--least-squares" && !line.leastSquares) {
    line.leastSquares = true;
    return true;
  }
  return false;
}

// The design's two forms, from the arguments that follow the options.
void readFileArguments(int count, const char* const* words, CommandLine& line) {
  if (count == 3) {
    line.inputFile = words[0];
    line.rawDataFile = words[1];
    line.atomPercentFile = words[2];
    line.valid = true;
  } else if (count == 5 && std::strcmp(words[0], "-igz") == 0) {
    line.igz = parseIgzValue(words[1]);
    line.igzText = words[1];
    line.igzGiven = true;
    line.inputFile = words[2];
    line.rawDataFile = words[3];
    line.atomPercentFile = words[4];
    line.valid = true;
  }
}
// Reads "--purity P" at words[i] into line (once); false for anything else.
bool readPurityOption(int count, const char* const* words, int i, CommandLine& line) {
  if (std::string_view(words[i]) != "--purity" || line.purityGiven || i + 1 >= count || isOption(words[i + 1])) {
    return false;
  }
  line.purityGiven = true;
  line.purityText = words[i + 1];
  line.purityValid = parsePurity(words[i + 1], line.purity);
  return true;
}

// The check's form after "--check": the options that change numbers (as the
// run they check takes them) in any order, then "[-igz N] inputfile".
void readCheckArguments(int count, const char* const* words, CommandLine& line) {
  line.check = true;
  std::vector<const char*> rest;
  for (int i = 0; i < count; ++i) {
    if (isOption(words[i])) {
      if (readModelOption(words[i], line)) continue;
      if (!readPurityOption(count, words, i, line)) return;
      ++i;
      continue;
    }
    rest.push_back(words[i]);
  }
  if (rest.size() == 1) {
    line.inputFile = rest[0];
    line.valid = true;
  } else if (rest.size() == 3 && std::strcmp(rest[0], "-igz") == 0) {
    line.igz = parseIgzValue(rest[1]);
    line.igzText = rest[1];
    line.igzGiven = true;
    line.inputFile = rest[2];
    line.valid = true;
  }
}
}  // namespace

int parseIgzValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate the magnitude in a wide type and stop growing once it is past
  // the int range, so any number of digits saturates instead of overflowing.
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  while (*p >= '0' && *p <= '9') {
    if (magnitude < limit) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

namespace {
// Whether a decimal text of the purity's form (digits, at most one point, an
// optional exponent) stands for a number above 1, decided on its digits, so
// that a value just above 1 that rounds to 1.0 is still seen.
bool decimalAboveOne(const char* text) {
  std::string digits;
  long long beforePoint = 0;
  bool point = false;
  const char* p = text;
  for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    digits += *p;
    if (!point) ++beforePoint;
  }
  long long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return false;  // zero
  // The number is 0.d... * 10^whole, d its first digit that is not 0.
  const long long whole = beforePoint - static_cast<long long>(first) + exponent;
  if (whole != 1) return whole > 1;
  return digits[first] > '1' || digits.find_first_not_of('0', first + 1) != std::string::npos;
}
}  // namespace

bool parsePurity(const char* text, double& purity) {
  // Digits with at most one decimal point, at least one digit, then an
  // optional exponent: no sign, no blank, no hexadecimal, inf or nan.
  const char* p = text;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) ++digits;
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p) ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!(*p >= '0' && *p <= '9')) return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p != '\0') return false;
  if (decimalAboveOne(text)) return false;
  // strtod rounds correctly in both builds; the program keeps the "C" locale.
  const double value = std::strtod(text, nullptr);
  if (!(value > 0 && value <= 1)) return false;
  purity = value;
  return true;
}

std::string purityRefusalText(const std::string& text) {
  return "mervanto: \"" + text +
         "\" is not a tracer purity for --purity; give it as a fraction above 0 and at most 1, such as "
         "0.99 for a tracer of 99 % purity!\n";
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    line.help = true;
    return line;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    line.version = true;
    return line;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--check") {
    readCheckArguments(argc - 2, argv + 2, line);
    return line;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--configure") {
    line.configure = true;
    if (argc == 3 && !isOption(argv[2])) {
      line.fragmentsFile = argv[2];
      line.valid = true;
    }
    return line;
  }
  int next = 1;
  while (next < argc && isOption(argv[next])) {
    // --help, --version and --check stand alone; --strict, --tracer-na and
    // --least-squares take no word; --table, --report and --purity take the
    // next word; each at most once.
    const std::string_view option = argv[next];
    if (option == "--strict" && !line.strict) {
      line.strict = true;
      ++next;
      continue;
    }
    if (readModelOption(option, line)) {
      ++next;
      continue;
    }
    if (next + 1 >= argc || isOption(argv[next + 1])) return line;
    if (option == "--table" && !line.table) {
      line.table = true;
      line.tableFile = argv[next + 1];
    } else if (option == "--report" && !line.report) {
      line.report = true;
      line.reportFile = argv[next + 1];
    } else if (readPurityOption(argc, argv, next, line)) {
    } else if (option == "--unlabelled" && !line.unlabelled) {
      line.unlabelled = true;
      line.unlabelledNames = argv[next + 1];
    } else if (option == "--unlabelled-tolerance" && !line.unlabelledToleranceGiven &&
               parseTolerance(argv[next + 1], line.unlabelledTolerance)) {
      line.unlabelledToleranceGiven = true;
    } else {
      return line;
    }
    next += 2;
  }
  // The tolerance belongs to the controls, and the controls need a name.
  if (line.unlabelledToleranceGiven && !line.unlabelled) return line;
  if (line.unlabelled && line.unlabelledNames.find_first_not_of(',') == std::string::npos) return line;
  for (int i = next; i < argc; ++i) {
    if (isOption(argv[i])) return line;
  }
  readFileArguments(argc - next, argv + next, line);
  return line;
}

int runConfigure(const CommandLine& line) {
  if (!line.valid) {
    std::cout << "Usage: mervanto --configure FRAGMENTS\n";
    return usageExitStatus;
  }
  return configureFromTable(line.fragmentsFile, std::cout, std::cerr);
}

std::string checkUsageText() {
  return "Usage: mervanto --check [--purity P] [--tracer-na] [--least-squares] [-igz N] inputfile\n";
}

std::string helpText() {
  return "Usage: mervanto [--table FILE] [--report FILE] [--purity P] [--strict]\n"
         "                [--tracer-na] [--least-squares]\n"
         "                [--unlabelled NAMES [--unlabelled-tolerance P]] [-igz N]\n"
         "                inputfile rawdatafile atompercentfile\n"
         "       mervanto --check [--purity P] [--tracer-na] [--least-squares] [-igz N] inputfile\n"
         "       mervanto --configure FRAGMENTS\n"
         "       mervanto --help | --version\n"
         "\n"
         "Corrects measured mass isotopomer series for the natural abundance of heavy\n"
         "isotopes and computes the mean label enrichment of every fragment.\n"
         "\n"
         "  inputfile        the measurement table (identifier, mass, one column per sample)\n"
         "  rawdatafile      written with the corrected intensities\n"
         "  atompercentfile  written with the enrichments in atom percent\n"
         "  -igz N           skip up to N values that are 0 or lower after the first\n"
         "                   positive one in the enrichment sums (default 0)\n"
         "  --table FILE     also write a tab-separated long table: one line per\n"
         "                   fragment, sample and isotopologue with areas, corrected\n"
         "                   areas, fractions, residuals and flags\n"
         "  --report FILE    also write a quality report: one self-contained HTML page\n"
         "                   with the run's messages and check findings, a heatmap of\n"
         "                   the enrichments, each fragment's fractions and a table of\n"
         "                   events (clamped values, large residuals, igz skips, ...)\n"
         "  --purity P       correct for the tracer's purity P (0 < P <= 1, such as 0.99):\n"
         "                   a labelled position holds the heavy isotope with chance P\n"
         "  --strict         end with exit status 3 when the run logged a Warning in\n"
         "                   error.log (a doubtful input), 0 without it\n"
         "  --tracer-na      also correct for the label element's natural abundance at\n"
         "                   the positions the tracer does not label\n"
         "  --least-squares  fit every series with the joint model by least squares\n"
         "                   with x >= 0 over all its masses, as the peers do; the\n"
         "                   enrichment is the fit's mean label count without a stop\n"
         "  --check          check the input and both configuration files for the usual\n"
         "                   mistakes, following a run with the same -igz and options,\n"
         "                   print what it finds and write no file\n"
         "  --unlabelled NAMES\n"
         "                   compare the named unlabelled samples (comma-separated,\n"
         "                   * for any run of characters) with each fragment's natural\n"
         "                   isotope pattern; a Warning where one differs by more than\n"
         "                   1 percentage point (--unlabelled-tolerance P)\n"
         "  --configure FRAGMENTS\n"
         "                   write corrconfig.cfg and isoconfig.cfg from a table of\n"
         "                   fragments (ion formulas, or metabolites with their\n"
         "                   derivative and fragment); never over existing files\n"
         "  --help           print this text\n"
         "  --version        print the version\n"
         "\n"
         "Options with two dashes stand before -igz and the file names. corrconfig.cfg\n"
         "(fragments) and isoconfig.cfg (isotopes) must stand in the working directory;\n"
         "error.log is written there. The manual is README.md in mervanto's sources.\n";
}
